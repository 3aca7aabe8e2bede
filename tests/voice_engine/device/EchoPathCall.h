// A call through a private PulseAudio's 16 kHz null sinks in which B's
// speaker reaches B's microphone, as a laptop's does: A speaks into its
// microphone's sink and records its speaker's sink, so what comes back to A
// is B's echo of A (and B's own speech when B talks too). The echo path is
// - a loopback: module-loopback from B's speaker sink's monitor into B's
//   microphone sink, at a latency, with its rate adjustment (the default:
//   the loopback's clock slides against both streams, as a sound card's
//   speaker and microphone drift against each other) or without;
// - straight: B's microphone is its speaker sink's monitor.
// Used by bench/echo (figures over rounds) and by the device test.
#ifndef TESTS_VOICE_ENGINE_DEVICE_ECHOPATHCALL_H
#define TESTS_VOICE_ENGINE_DEVICE_ECHOPATHCALL_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineHarness.h"
#include "PulseDaemon.h"
#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"
#include "Studio.h"
#include "device/SoundSystem.h"

namespace voetest {
namespace echopath {

using Clock = std::chrono::steady_clock;

struct Path {
    enum Kind { kLoopback, kStraight } kind = kLoopback;
    int latencyMs = 50;
    bool rateAdjusted = true;
    std::string Name() const {
        if (kind == kStraight) return "straight";
        return std::string(rateAdjusted ? "loop" : "fixed") + std::to_string(latencyMs);
    }
};

struct Setup {
    Path path;
    bool echoControl = true;
    bool doubleTalk = false;  // B speaks too, in nearWindows
    int seconds = 20;
    unsigned seedA = 21, seedB = 57;
};

// B's near-end speech in double talk: these seconds of the call.
inline std::vector<std::pair<int, int>> NearWindows(int seconds) {
    std::vector<std::pair<int, int>> w;
    for (int s = 6; s + 3 <= seconds; s += 6) w.push_back({s, s + 3});
    return w;
}

struct Result {
    double returnedDb = 0;              // echo back at A over seconds 4-end, relative to A's speech
    std::vector<double> windowDb;       // the same per 2 s window from second 4 (far end only in double talk)
    double worstWindowDb = -200;
    double nearMatch = -2;              // double talk: B's speech at A, envelope match in its windows
    int nearLagMs = -1;
    double farOnlyDb = 0;               // double talk: echo back in the windows where only A speaks
    unsigned long long underflows = 0, shortReads = 0, skipped = 0, dry = 0;  // the engines' streams
    int lateWakes = 0;                  // the studio's, a burst late or more
    bool usable = false;
};

class Wire : public webrtc::Transport {
public:
    void Connect(webrtc::VoENetwork* to, int channel) {
        std::lock_guard<std::mutex> lock(mutex_);
        to_ = to;
        channel_ = channel;
    }
    int SendPacket(int, const void* data, int len) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (to_) to_->ReceivedRTPPacket(channel_, data, static_cast<unsigned int>(len));
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }

private:
    std::mutex mutex_;
    webrtc::VoENetwork* to_ = nullptr;
    int channel_ = -1;
};

struct End {
    Engine e;
    Wire wire;
    int channel = -1;
    bool Open(const std::string& mic, const std::string& speaker) {
        if (e.hardware->SetRecordingDevice(IndexOf(e.hardware, true, mic)) != 0) return false;
        if (e.hardware->SetPlayoutDevice(IndexOf(e.hardware, false, speaker)) != 0) return false;
        if (e.base->Init() != 0) return false;
        channel = e.base->CreateChannel();
        return channel > 0 && e.codec->SetSendCodec(channel, e.ListCodec(103)) == 0 &&
               e.network->RegisterExternalTransport(channel, wire) == 0;
    }
    void Start() {
        e.base->StartPlayout(channel);
        e.base->StartSend(channel);
    }
};

inline double Energy(const std::vector<int16_t>& x, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return to > from ? sum / double(to - from) : 0.0;
}

inline double Db(double energyRatio) { return 10 * std::log10(std::max(energyRatio, 1e-12)); }

// 10 ms frame levels in dB (floor -70 dBFS).
inline std::vector<double> Envelope(const std::vector<int16_t>& x) {
    std::vector<double> e;
    for (size_t at = 0; at + voe::kBlockSamples <= x.size(); at += voe::kBlockSamples)
        e.push_back(Db(std::max(Energy(x, at, at + voe::kBlockSamples) / (32768.0 * 32768.0), 1e-7)));
    return e;
}

// The sinks a daemon for these calls needs.
inline std::vector<std::string> Sinks() { return {"srcA", "outA", "spkB", "micB"}; }

// One call on a running daemon with Sinks(). The loopback module is loaded
// for the call and unloaded after it.
inline Result Run(PulseDaemon& daemon, const Setup& setup) {
    Result r;
    const int ms = setup.seconds * 1000;
    int module = -1;
    std::string micB = "spkB.monitor";
    if (setup.path.kind == Path::kLoopback) {
        micB = "micB.monitor";
        int rc = 1;
        std::string args = "load-module module-loopback source=spkB.monitor sink=micB source_dont_move=true "
                           "sink_dont_move=true latency_msec=" + std::to_string(setup.path.latencyMs);
        if (!setup.path.rateAdjusted) args += " adjust_time=0";
        module = std::atoi(daemon.Pactl(args, &rc).c_str());
        if (rc != 0) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::vector<int16_t> speechA = voe::media::test::SpeechLikeSignal(setup.seedA, 9000).Take(16 * ms);
    std::vector<int16_t> speechB(speechA.size(), 0);
    const auto windows = NearWindows(setup.seconds);
    if (setup.doubleTalk) {
        std::vector<int16_t> talk = voe::media::test::SpeechLikeSignal(setup.seedB, 9000).Take(16 * ms);
        for (auto w : windows)
            for (int i = 16000 * w.first; i < 16000 * w.second; ++i) speechB[i] = talk[i];
    }
    webrtc::VoESoundStreamFaults before, after;
    {
        End a, b;
        if (!a.Open("srcA.monitor", "outA") || !b.Open(micB, "spkB")) return r;
        b.e.processing->SetEcStatus(setup.echoControl);
        a.wire.Connect(b.e.network, b.channel);
        b.wire.Connect(a.e.network, a.channel);
        a.Start();
        b.Start();
        Studio studio;
        studio.Speak("srcA", speechA);
        if (setup.doubleTalk) studio.Speak(setup.path.kind == Path::kLoopback ? "micB" : "spkB", speechB);
        const int mouthA = studio.Listen("srcA.monitor");
        const int earA = studio.Listen("outA.monitor");
        webrtc::VoEHost::GetSoundStreamFaults(before);
        studio.Run(ms + 500);
        webrtc::VoEHost::GetSoundStreamFaults(after);
        r.lateWakes = studio.LateWakes();
        a.wire.Connect(nullptr, -1);
        b.wire.Connect(nullptr, -1);

        const std::vector<int16_t>& said = studio.Heard(mouthA);
        const std::vector<int16_t>& heard = studio.Heard(earA);
        const size_t from = 16 * 4000, to = 16 * static_cast<size_t>(ms);
        const double speech = std::max(Energy(said, from, to), 1.0);
        r.returnedDb = Db(Energy(heard, from, to) / speech);
        // Echo per window, and where only A speaks (B's windows and the
        // half second after them, for the round trip, left out).
        auto nearAt = [&](size_t sample) {
            for (auto w : windows)
                if (setup.doubleTalk && sample >= size_t(16000) * w.first && sample < size_t(16000) * w.second + 8000)
                    return true;
            return false;
        };
        double farSum = 0;
        size_t farN = 0;
        for (size_t w = from; w + 32000 <= to; w += 32000) {
            double sum = 0;
            size_t n = 0;
            for (size_t i = w; i < w + 32000 && i < heard.size(); ++i)
                if (!nearAt(i)) sum += double(heard[i]) * heard[i], ++n;
            farSum += sum, farN += n;
            if (n < 16000) continue;  // mostly near-end speech
            const double db = Db(sum / n / speech);
            r.windowDb.push_back(db);
            r.worstWindowDb = std::max(r.worstWindowDb, db);
        }
        r.farOnlyDb = farN ? Db(farSum / farN / speech) : 0;
        if (setup.doubleTalk) {
            // B's speech at A: the envelopes' correlation over B's windows at
            // the lag (up to 1 s) where it is best.
            const std::vector<double> s = Envelope(speechB), h = Envelope(heard);
            for (int lag = 0; lag <= 100; ++lag) {
                std::vector<double> x, y;
                for (auto w : windows)
                    for (int f = w.first * 100; f < w.second * 100; ++f)
                        if (size_t(f + lag) < h.size()) x.push_back(s[f]), y.push_back(h[f + lag]);
                if (x.size() < 100) continue;
                const double c = SpeechMatch::Correlation(x.data(), y.data(), x.size());
                if (c > r.nearMatch) r.nearMatch = c, r.nearLagMs = lag * 10;
            }
        }
        r.usable = true;
    }
    r.underflows = after.underflows - before.underflows;
    r.shortReads = after.shortReads - before.shortReads;
    r.skipped = after.skippedSamples - before.skippedSamples;
    r.dry = after.playoutDry - before.playoutDry;
    if (module >= 0) daemon.RemoveModule(module);
    return r;
}

}  // namespace echopath
}  // namespace voetest

#endif  // TESTS_VOICE_ENGINE_DEVICE_ECHOPATHCALL_H
