// One direction of a call between two engines in this process on the fast
// clock, with packets lost two at a time as the library loses them (it
// sends two frames in one packet): random loss, or bursts (Gilbert-Elliott,
// bursts of 3 packets of the library's on average). The sender plays a
// speech file (Opus 16 kHz at BITRATE); the receiver's speaker is recorded.
// Prints one line: packets lost of sent, the receiver's frames decoded,
// concealed, comfort noise, late packets, the delay found by the band-energy
// match (in ms, mouth to ear on the fast clock) and the match; writes the
// received audio aligned to the sent (shifted by that delay) to RECORD.wav
// for an outside measure such as STOI. Uses the engine's interface only, so
// that it builds against an older engine as well (bench/voice_engine/
// loss_call.py runs two builds side by side).
//
//   loss_call SPEECH.wav RECORD.wav LOSS_PERCENT random|burst SEED [BITRATE [PT]]
// (PT: 103 Opus, the default; 0 PCMU; 8 PCMA, at 64000.)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "SpeechMatch.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace {

std::vector<int16_t> ReadWav(const char* path)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    std::vector<int16_t> v;
    if (f == nullptr || info.samplerate != 16000 || info.channels != 1) {
        if (f) sf_close(f);
        return v;
    }
    v.resize(static_cast<size_t>(info.frames));
    v.resize(static_cast<size_t>(sf_read_short(f, v.data(), info.frames)));
    sf_close(f);
    return v;
}

void WriteWav(const char* path, const int16_t* x, size_t n)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (f == nullptr) return;
    sf_write_short(f, x, static_cast<sf_count_t>(n));
    sf_close(f);
}

// Loses the engine's packets a pair at a time.
class PairLossLink : public webrtc::Transport {
public:
    PairLossLink(webrtc::VoENetwork* to, int channel, double loss, bool bursty, uint32_t seed)
        : to_(to), channel_(channel), loss_(loss), bursty_(bursty), random_(seed) {}
    int SendPacket(int, const void* data, int len) override {
        if (sent_++ % 2 == 0) losing_ = Draw();
        if (losing_)
            ++lost_;
        else
            to_->ReceivedRTPPacket(channel_, data, static_cast<unsigned int>(len));
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
    int sent_ = 0, lost_ = 0;

private:
    bool Draw() {
        std::uniform_real_distribution<double> u(0, 1);
        if (!bursty_) return u(random_) < loss_;
        const double leave = 1.0 / 3.0, enter = loss_ * leave / (1.0 - loss_);
        bad_ = bad_ ? u(random_) >= leave : u(random_) < enter;
        return bad_;
    }
    webrtc::VoENetwork* to_;
    int channel_;
    double loss_;
    bool bursty_;
    std::mt19937 random_;
    bool losing_ = false, bad_ = false;
};

struct End {
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    webrtc::VoECodec* codec = webrtc::VoECodec::GetInterface(engine);
    webrtc::VoENetwork* network = webrtc::VoENetwork::GetInterface(engine);
    webrtc::VoEHardware* hardware = webrtc::VoEHardware::GetInterface(engine);
    void Delete() {
        if (engine == nullptr) return;
        base->Release();
        codec->Release();
        network->Release();
        hardware->Release();
        webrtc::VoiceEngine::Delete(engine, true);
        engine = nullptr;
    }
    ~End() { Delete(); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s SPEECH.wav RECORD.wav LOSS_PERCENT random|burst SEED [BITRATE]\n", argv[0]);
        return 2;
    }
    const std::vector<int16_t> speech = ReadWav(argv[1]);
    if (speech.empty()) {
        std::fprintf(stderr, "%s: not a 16 kHz mono WAV file\n", argv[1]);
        return 2;
    }
    const double loss = std::atof(argv[3]) / 100.0;
    const bool bursty = std::strcmp(argv[4], "burst") == 0;
    const uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
    const int rate = argc > 6 ? std::atoi(argv[6]) : 15000;
    const int pt = argc > 7 ? std::atoi(argv[7]) : 103;

    using webrtc::VoEHost;
    VoEHost::SetClockMode(webrtc::kClockFast);
    VoEHost::ClearDevices();
    const int silence = VoEHost::AddSilenceMicrophone();
    const int mic = VoEHost::AddMemoryMicrophone(speech.data(), static_cast<int>(speech.size()), false);
    const int nullSpeaker = VoEHost::AddNullSpeaker();
    const int capacity = static_cast<int>(speech.size()) + 16000;
    const int speaker = VoEHost::AddMemorySpeaker(capacity);

    End b;
    b.hardware->SetRecordingDevice(silence);
    b.hardware->SetPlayoutDevice(nullSpeaker);
    b.base->Init();
    const int chB = b.base->CreateChannel();
    b.base->StartPlayout(chB);

    End a;
    PairLossLink link(b.network, chB, loss, bursty, seed);
    a.hardware->SetRecordingDevice(silence);
    a.base->Init();
    const int chA = a.base->CreateChannel();
    webrtc::CodecInst codec;
    std::memset(&codec, 0, sizeof codec);
    for (int i = 0; i < a.codec->NumOfCodecs(); ++i) {
        a.codec->GetCodec(i, codec);
        if (codec.pltype == pt) break;
    }
    if (pt == 103) codec.rate = rate;
    if (a.codec->SetSendCodec(chA, codec) != 0) {
        std::fprintf(stderr, "SetSendCodec(%d, %d) failed\n", pt, rate);
        return 1;
    }
    a.network->RegisterExternalTransport(chA, link);
    a.base->StartSend(chA);
    VoEHost::HoldFastClock(true);
    a.hardware->SetRecordingDevice(mic);
    b.hardware->SetPlayoutDevice(speaker);
    VoEHost::HoldFastClock(false);
    for (int i = 0; i < 600000 && VoEHost::GetMemorySpeakerSamples(speaker, nullptr, 0) < capacity; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<int16_t> received(capacity);
    received.resize(VoEHost::GetMemorySpeakerSamples(speaker, received.data(), capacity));
    webrtc::VoEChannelStats s;
    VoEHost::GetChannelStats(b.engine, chB, s);
    a.Delete();
    b.Delete();
    VoEHost::SetClockMode(webrtc::kClockRealTime);

    int lag = 0;
    const double match = voetest::SpeechMatch::Match(speech, received, 50, &lag);
    if (lag < 0) lag = 0;
    const size_t from = static_cast<size_t>(lag) * 160;
    if (from < received.size()) WriteWav(argv[2], received.data() + from, received.size() - from);
    std::printf("lost %d of %d decoded %u concealed %u cn %u late %u delay_ms %d match %.4f\n", link.lost_, link.sent_,
                s.framesDecoded, s.framesConcealed, s.framesComfortNoise, s.packetsLate, lag * 10, match);
    return 0;
}
