// Calls through real sound devices: two engines whose microphones are the
// monitors of sinks that the test plays speech into, and whose speakers are
// sinks that the test records; a device that goes away mid-call, and the
// server killed and started again. Real time throughout: a sound server
// keeps its own time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "EngineHarness.h"
#include "PulseDaemon.h"
#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"
#include "Studio.h"
#include "device/SoundSystem.h"

namespace voetest {
namespace {

using Clock = std::chrono::steady_clock;

int Ms(Clock::time_point from) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
}

// Carries packets into another engine's channel, until disconnected (the
// other engine may then go).
class Wire : public webrtc::Transport {
public:
    void Connect(webrtc::VoENetwork* to, int channel) {
        std::lock_guard<std::mutex> lock(mutex_);
        to_ = to;
        channel_ = channel;
    }
    void Disconnect() { Connect(nullptr, -1); }
    int SendPacket(int, const void* data, int len) override {
        sent_.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex_);
        if (to_) to_->ReceivedRTPPacket(channel_, data, static_cast<unsigned int>(len));
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
    int Sent() const { return sent_.load(); }

private:
    std::mutex mutex_;
    webrtc::VoENetwork* to_ = nullptr;
    int channel_ = -1;
    std::atomic<int> sent_{0};
};

// One end of a call: an engine on the given devices, sending Opus.
struct End {
    Engine e;
    Wire wire;
    int channel = -1;

    void Open(const std::string& mic, const std::string& speaker) {
        ASSERT_EQ(0, e.hardware->SetRecordingDevice(IndexOf(e.hardware, true, mic))) << mic;
        ASSERT_EQ(0, e.hardware->SetPlayoutDevice(IndexOf(e.hardware, false, speaker))) << speaker;
        ASSERT_EQ(0, e.base->Init());
        channel = e.base->CreateChannel();
        ASSERT_GT(channel, 0);
        ASSERT_EQ(0, e.codec->SetSendCodec(channel, e.ListCodec(103)));
        ASSERT_EQ(0, e.network->RegisterExternalTransport(channel, wire));
    }
    void Start() {
        ASSERT_EQ(0, e.base->StartPlayout(channel));
        ASSERT_EQ(0, e.base->StartSend(channel));
    }
    bool MicUsable() {
        bool ok = false;
        e.hardware->GetRecordingDeviceStatus(ok);
        return ok;
    }
    bool SpeakerUsable() {
        bool ok = false;
        e.hardware->GetPlayoutDeviceStatus(ok);
        return ok;
    }
};

// Two ends joined both ways; the wires are cut before either engine goes,
// as each engine's media thread hands packets to the other.
struct Call {
    End a, b;
    Call() {}
    void Join() {
        a.wire.Connect(b.e.network, b.channel);
        b.wire.Connect(a.e.network, a.channel);
    }
    ~Call() {
        a.wire.Disconnect();
        b.wire.Disconnect();
    }
};

double Rms(const std::vector<int16_t>& x, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// How well the loudness of heard follows that of said: the correlation of
// their 10 ms frame energies (dB, floor at -70 dBFS) at the lag, up to
// maxLag frames, where it is best. Speech-like signals of different seeds
// share their spectrum but not their syllables, so this tells them apart.
std::vector<double> Envelope(const std::vector<int16_t>& x) {
    std::vector<double> e;
    for (size_t at = 0; at + voe::kBlockSamples <= x.size(); at += voe::kBlockSamples) {
        double r = Rms(x, at, at + voe::kBlockSamples) / 32768.0;
        e.push_back(20 * std::log10(std::max(r, 3e-4)));
    }
    return e;
}

// The best correlation of frames [from, from + n) of s with h at lags
// from + 0 .. from + maxLag.
double BestMatch(const std::vector<double>& s, const std::vector<double>& h, size_t from, size_t n, int maxLag,
                 int* lag) {
    double best = -2;
    for (int d = 0; d <= maxLag && from + d + n <= h.size(); ++d) {
        const double c = SpeechMatch::Correlation(s.data() + from, h.data() + from + d, n);
        if (c > best) best = c, *lag = d;
    }
    return best;
}

double EnvelopeMatch(const std::vector<int16_t>& said, const std::vector<int16_t>& heard, int maxLag, int* lag) {
    const std::vector<double> s = Envelope(said), h = Envelope(heard);
    return BestMatch(s, h, 0, s.size(), maxLag, lag);
}

// The same per stretch of `frames` frames of what was said, each at its own
// lag: a stall of the machine that drops or delays audio somewhere in the
// call shifts the lag from there on, and spoils the stretch it falls in,
// not the whole call.
std::vector<double> StretchMatches(const std::vector<int16_t>& said, const std::vector<int16_t>& heard, int maxLag,
                                   size_t frames) {
    const std::vector<double> s = Envelope(said), h = Envelope(heard);
    std::vector<double> out;
    int unused = 0;
    for (size_t from = 0; from + frames <= s.size(); from += frames) out.push_back(BestMatch(s, h, from, frames, maxLag, &unused));
    return out;
}

class PulseCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        webrtc::VoEHost::ClearDevices();
        webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
        ASSERT_TRUE(daemon_.Start()) << "pulseaudio did not start; see " << daemon_.Folder() << "/daemon.log";
    }

    PulseDaemon daemon_{{"srcA", "srcB", "outA", "outB"}};
};

// Each end hears the other's speech from its speaker, and not its own; the
// delay from one end's mouth (its microphone's sink) to the other's ear
// (its speaker's sink) is printed.
TEST_F(PulseCallTest, EachEndHearsTheOtherThroughRealDevices) {
    Call call;
    End& a = call.a;
    End& b = call.b;
    a.Open("srcA.monitor", "outA");
    b.Open("srcB.monitor", "outB");
    call.Join();
    a.Start();
    b.Start();
    EXPECT_TRUE(a.MicUsable() && a.SpeakerUsable() && b.MicUsable() && b.SpeakerUsable());

    const int kMs = 3000;
    std::vector<int16_t> speechA = voe::media::test::SpeechLikeSignal(21, 9000).Take(16 * kMs);
    std::vector<int16_t> speechB = voe::media::test::SpeechLikeSignal(57, 9000).Take(16 * kMs);
    Studio studio;
    studio.Speak("srcA", speechA);
    studio.Speak("srcB", speechB);
    const int mouthA = studio.Listen("srcA.monitor");
    const int mouthB = studio.Listen("srcB.monitor");
    const int earA = studio.Listen("outA.monitor");
    const int earB = studio.Listen("outB.monitor");
    // What the machine did to the call while the speech went: the
    // engines' streams (in the shared engine), the studio's own streams (in
    // this process's device library) and wakes, and the concealment and
    // late packets of the receiving channels.
    webrtc::VoESoundStreamFaults before, after;
    webrtc::VoEHost::GetSoundStreamFaults(before);
    const voe::SoundStreamCounts studioBefore = voe::SoundSystem::Instance().Counts();
    webrtc::VoEChannelStats statsBefore[2], statsAfter[2];
    ASSERT_EQ(0, webrtc::VoEHost::GetChannelStats(a.e.engine, a.channel, statsBefore[0]));
    ASSERT_EQ(0, webrtc::VoEHost::GetChannelStats(b.e.engine, b.channel, statsBefore[1]));
    studio.Run(kMs);
    webrtc::VoEHost::GetSoundStreamFaults(after);
    const voe::SoundStreamCounts studioAfter = voe::SoundSystem::Instance().Counts();
    ASSERT_EQ(0, webrtc::VoEHost::GetChannelStats(a.e.engine, a.channel, statsAfter[0]));
    ASSERT_EQ(0, webrtc::VoEHost::GetChannelStats(b.e.engine, b.channel, statsAfter[1]));
    studio.Run(1500);
    // Each fault can spoil the stretch it falls in: a block dropped or
    // padded, a frame concealed or a packet late.
    auto blocks = [](unsigned long long samples) { return (samples + voe::kBlockSamples - 1) / voe::kBlockSamples; };
    unsigned long long faults = after.underflows - before.underflows + after.shortReads - before.shortReads +
                                after.playoutDry - before.playoutDry + blocks(after.skippedSamples - before.skippedSamples) +
                                studioAfter.underflows - studioBefore.underflows + studioAfter.shortReads -
                                studioBefore.shortReads + blocks(studioAfter.skippedSamples - studioBefore.skippedSamples) +
                                static_cast<unsigned long long>(studio.LateWakes());
    // The channels' concealment and late packets count where the machine
    // is seen to stall; without that, they are ours.
    if (faults > 0)
        for (int end = 0; end < 2; ++end)
            faults += statsAfter[end].framesConcealed - statsBefore[end].framesConcealed +
                      statsAfter[end].packetsLate - statsBefore[end].packetsLate;

    const int kMaxLag = 100;  // 1 s
    int lagAB = -1, lagBA = -1, unused;
    // What each mouth said: the first kMs of its sink's monitor.
    std::vector<int16_t> saidA(studio.Heard(mouthA).begin(), studio.Heard(mouthA).begin() + 16 * kMs);
    std::vector<int16_t> saidB(studio.Heard(mouthB).begin(), studio.Heard(mouthB).begin() + 16 * kMs);
    const double ab = EnvelopeMatch(saidA, studio.Heard(earB), kMaxLag, &lagAB);
    const double ba = EnvelopeMatch(saidB, studio.Heard(earA), kMaxLag, &lagBA);
    const double selfA = EnvelopeMatch(saidA, studio.Heard(earA), kMaxLag, &unused);
    const double selfB = EnvelopeMatch(saidB, studio.Heard(earB), kMaxLag, &unused);
    std::printf("A to B: match %.2f after %d ms; B to A: match %.2f after %d ms; own voice %.2f / %.2f; "
                "engines' streams: underflows %llu, short reads %llu, samples dropped %llu; the studio's streams: "
                "underflows %llu, short reads %llu, late wakes %d; faults that may spoil a stretch: %llu\n",
                ab, lagAB * 10, ba, lagBA * 10, selfA, selfB, after.underflows - before.underflows,
                after.shortReads - before.shortReads, after.skippedSamples - before.skippedSamples,
                studioAfter.underflows - studioBefore.underflows, studioAfter.shortReads - studioBefore.shortReads,
                studio.LateWakes(), faults);
    // Half a second at a time, each at its own lag: every stretch that no
    // fault touched matches above 0.9 (a clean call: 0.93 to 0.99 each);
    // other speech reaches about 0.7 in such a stretch.
    const size_t kStretch = 50;
    bool judged = true;
    for (int dir = 0; dir < 2; ++dir) {
        const std::vector<double> m =
            StretchMatches(dir == 0 ? saidA : saidB, studio.Heard(dir == 0 ? earB : earA), kMaxLag, kStretch);
        std::string list;
        int below = 0;
        for (double x : m) {
            list += " " + std::to_string(x).substr(0, 4);
            below += x <= 0.9;
        }
        std::printf("%s, per half second:%s\n", dir == 0 ? "A to B" : "B to A", list.c_str());
        if (faults == 0) {
            EXPECT_EQ(0, below) << (dir == 0 ? "A to B" : "B to A")
                                << ": stretches that do not match although no stream, wake or channel reported a "
                                   "fault: ours;"
                                << list;
        } else if (faults < m.size()) {
            EXPECT_LE(static_cast<unsigned long long>(below), faults)
                << (dir == 0 ? "A to B" : "B to A") << ": more stretches spoilt than the " << faults
                << " faults that the streams, wakes and channels reported: ours;" << list;
        } else {
            // Faults enough to spoil every stretch: what came through
            // cannot tell a fault of ours from the machine's stalls.
            judged = judged && below == 0;
        }
    }
    EXPECT_LT(selfA, 0.75) << "chance alignments of other syllables reach about 0.55";
    EXPECT_LT(selfB, 0.75);
    EXPECT_GT(Rms(saidA, 0, saidA.size()), 500.0) << "the microphone's sink got the speech";
    if (!judged)
        GTEST_SKIP() << "the machine stalled the call throughout (" << faults
                     << " faults reported by the streams, the studio's wakes and the channels): not judged";
}

// A's speaker plays into the sink whose monitor is A's microphone, as a
// laptop's speaker reaches its microphone: B hears itself back, unless A's
// echo control takes it out. Prints how much quieter B's own voice comes
// back with echo control on than off.
TEST_F(PulseCallTest, EchoControlAtOneEndTakesTheOthersVoiceOut) {
    double echoRms[2] = {0, 0};
    unsigned long long faults = 0;
    const int kMs = 4000;
    std::vector<int16_t> speechB = voe::media::test::SpeechLikeSignal(57, 9000).Take(16 * kMs);
    for (int ec = 0; ec < 2; ++ec) {
        Call call;
        End& a = call.a;
        End& b = call.b;
        a.Open("srcA.monitor", "srcA");
        b.Open("srcB.monitor", "outB");
        ASSERT_EQ(0, a.e.processing->SetEcStatus(ec == 1));
        call.Join();
        a.Start();
        b.Start();
        Studio studio;
        studio.Speak("srcB", speechB);
        const int earB = studio.Listen("outB.monitor");
        webrtc::VoESoundStreamFaults before, after;
        webrtc::VoEHost::GetSoundStreamFaults(before);
        const voe::SoundStreamCounts studioBefore = voe::SoundSystem::Instance().Counts();
        studio.Run(kMs + 1000);
        webrtc::VoEHost::GetSoundStreamFaults(after);
        const voe::SoundStreamCounts studioAfter = voe::SoundSystem::Instance().Counts();
        // A stream that ran dry, overflowed or dropped samples moves what A
        // hears against what it played: the canceller must adapt anew.
        faults += after.underflows - before.underflows + after.shortReads - before.shortReads +
                  (after.skippedSamples > before.skippedSamples ? 1 : 0) + studioAfter.underflows -
                  studioBefore.underflows + studioAfter.shortReads - studioBefore.shortReads +
                  static_cast<unsigned long long>(studio.LateWakes());
        // The last two seconds: the canceller has had time to adapt.
        echoRms[ec] = Rms(studio.Heard(earB), 16 * (kMs - 2000), 16 * kMs);
    }
    const double db = 20 * std::log10(std::max(echoRms[0], 1.0) / std::max(echoRms[1], 1.0));
    std::printf("B's voice back from A: rms %.0f without echo control, %.0f with (%.1f dB less); stream faults "
                "and late wakes in the two calls: %llu\n", echoRms[0], echoRms[1], db, faults);
    EXPECT_GT(echoRms[0], 300.0) << "without echo control B hears itself";
    // 6 to 18 dB were seen from call to call (and on a busy machine, before
    // the streams followed the media thread's wake, once nothing). So only
    // this is required: echo control never makes the echo louder, unless
    // the streams reported that the machine held them up meanwhile.
    ::testing::Test::RecordProperty("echo_attenuation_db", static_cast<int>(db));
    if (db <= -1.0 && faults > 0)
        GTEST_SKIP() << "echo louder with echo control (" << db << " dB), but the machine stalled the streams ("
                     << faults << " faults): not judged";
    EXPECT_GT(db, -1.0) << "echo louder with echo control, and no stream fault or late wake reported: ours";
}

// A microphone on a named device that is removed mid-call: the call goes on
// (packets keep going out at the same pace), the status says unusable, and
// says usable again once the device is back. Then the server is killed and
// started again: both statuses drop and come back, nothing hangs. Prints
// the timings.
TEST_F(PulseCallTest, DeviceRemovedAndServerRestartedMidCall) {
    const int module = daemon_.AddSink("extra");
    ASSERT_GE(module, 0);
    End a;
    for (int i = 0; i < 200 && IndexOf(a.e.hardware, true, "extra.monitor") < 0; ++i) SleepMs(10);
    a.Open("extra.monitor", "default");
    a.Start();
    ASSERT_TRUE(a.MicUsable());
    ASSERT_TRUE(a.SpeakerUsable());

    auto waitFor = [&](bool mic, bool usable) {
        const auto start = Clock::now();
        while ((mic ? a.MicUsable() : a.SpeakerUsable()) != usable && Ms(start) < 8000) SleepMs(5);
        return (mic ? a.MicUsable() : a.SpeakerUsable()) == usable ? Ms(start) : -1;
    };
    // The call goes on: a packet per six ticks of the engine's clock, over
    // the next `ticks` ticks it runs. Counted against the ticks, not the
    // wall clock: a machine that holds the media thread up makes the clock
    // skip ticks (and send fewer packets in a given time), which is not a
    // fault of the call. A clock that stops is.
    auto packetsIn = [&](unsigned int ticks, const char* when) {
        const int before = a.wire.Sent();
        const unsigned int start = webrtc::VoEHost::GetClockTicks();
        EXPECT_TRUE(RunTicks(ticks)) << when << ": the engine's clock stopped";
        const unsigned int ran = webrtc::VoEHost::GetClockTicks() - start;
        const int sent = a.wire.Sent() - before;
        EXPECT_GE(sent, static_cast<int>(ran / 6) - 2) << when << ": " << sent << " packets in " << ran << " ticks";
    };
    packetsIn(60, "about one packet per 60 ms");

    ASSERT_TRUE(daemon_.RemoveModule(module));
    const int gone = waitFor(true, false);
    EXPECT_GE(gone, 0) << "the status follows the removal";
    EXPECT_TRUE(a.SpeakerUsable());
    packetsIn(60, "the call goes on without its microphone");

    const int back = daemon_.AddSink("extra");
    ASSERT_GE(back, 0);
    const int returned = waitFor(true, true);
    EXPECT_GE(returned, 0) << "the microphone comes back with its device";

    const auto killed = Clock::now();
    daemon_.Stop();
    const int micDown = waitFor(true, false), speakerDown = waitFor(false, false);
    EXPECT_GE(micDown, 0);
    EXPECT_GE(speakerDown, 0);
    packetsIn(60, "the call goes on without a server");
    const int downMs = Ms(killed);

    // The speaker's status is watched while the server starts (Start waits
    // for the null sinks' first 2 s block to pass).
    const auto restart = Clock::now();
    std::atomic<int> speakerBack{-1};
    std::thread watch([&] {
        while (!a.SpeakerUsable() && Ms(restart) < 8000) SleepMs(5);
        speakerBack = Ms(restart);
    });
    const bool restarted = daemon_.Start();
    const int started = Ms(restart);
    watch.join();
    ASSERT_TRUE(restarted);
    ASSERT_GE(daemon_.AddSink("extra"), 0);
    const int speakerUp = waitFor(false, true), micUp = waitFor(true, true);
    EXPECT_GE(speakerUp, 0) << "the default speaker comes back with the server";
    EXPECT_GE(micUp, 0) << "the named microphone comes back with the server and its device";
    packetsIn(30, "the call goes on with the server back");
    std::printf("removed: mic unusable after %d ms, back %d ms after the device; server killed: mic/speaker "
                "unusable after %d/%d ms; restarted: default speaker usable %d ms after the server's start "
                "(start and warm-up took %d ms), mic %d ms after its sink came back (server was down %d ms)\n",
                gone, returned, micDown, speakerDown, speakerBack.load(), started, micUp, downMs);
    (void)speakerUp;
}

// A stream on the default follows the default: to a sink made default,
// and on to the next default when that sink goes away.
TEST_F(PulseCallTest, TheDefaultSpeakerFollowsTheServersDefault) {
    End a;
    a.Open("srcA.monitor", "default");
    a.Start();
    auto sinkOfEngine = [&]() {
        // The sink of our playout stream: "rtvoice playout" in the server's list.
        std::istringstream list(daemon_.Pactl("list sink-inputs"));
        std::string line, sink;
        while (std::getline(list, line)) {
            if (line.find("Sink: ") != std::string::npos) sink = line.substr(line.find("Sink: ") + 6);
            if (line.find("media.name = \"rtvoice playout\"") != std::string::npos) return std::atoi(sink.c_str());
        }
        return -1;
    };
    auto sinkIndex = [&](const std::string& name) {
        std::istringstream list(daemon_.Pactl("list short sinks"));
        std::string line;
        while (std::getline(list, line))
            if (line.find("\t" + name + "\t") != std::string::npos) return std::atoi(line.c_str());
        return -2;
    };
    auto waitOn = [&](const std::string& name) {
        for (int i = 0; i < 400 && sinkOfEngine() != sinkIndex(name); ++i) SleepMs(10);
        return sinkOfEngine() == sinkIndex(name);
    };
    EXPECT_TRUE(waitOn("srcA")) << "the first sink loaded is the default";
    const int module = daemon_.AddSink("extra");
    ASSERT_GE(module, 0);
    daemon_.Pactl("set-default-sink extra");
    EXPECT_TRUE(waitOn("extra"));
    ASSERT_TRUE(daemon_.RemoveModule(module));
    EXPECT_TRUE(waitOn(daemon_.Pactl("get-default-sink").substr(0, daemon_.Pactl("get-default-sink").find('\n'))));
    EXPECT_TRUE(a.SpeakerUsable());
}

}  // namespace
}  // namespace voetest
