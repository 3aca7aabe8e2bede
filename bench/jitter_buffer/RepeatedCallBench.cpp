// A lossless two-way call, again and again: two engines on the fast clock,
// each sending speech (Opus, or PCMU where the engine has no Opus) to the
// other in frame pairs, as the library sends them. Every run must keep its
// delay and its match in both directions, in the first and in the last
// third of the call (a drift would show as a later third that lags more or
// matches less). Prints one line per run and the ranges; exits 1 when a
// run lags more than 150 ms or matches less than 0.9.
//
// Usage: repeated_call_bench [runs] [seconds]   (default 20 runs of 20 s)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"
#include "platform/SleepMs.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace {

// Sends each two frames together into the other engine's channel.
class PairLink : public webrtc::Transport {
public:
    webrtc::VoENetwork* to = nullptr;
    int channel = -1;
    int SendPacket(int, const void* data, int len) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lock(mutex_);
        held_.emplace_back(p, p + len);
        if (held_.size() == 2) {
            for (const auto& f : held_) to->ReceivedRTPPacket(channel, f.data(), static_cast<unsigned int>(f.size()));
            held_.clear();
        }
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> held_;
};

struct End {
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    webrtc::VoECodec* codec = webrtc::VoECodec::GetInterface(engine);
    webrtc::VoENetwork* network = webrtc::VoENetwork::GetInterface(engine);
    webrtc::VoEHardware* hardware = webrtc::VoEHardware::GetInterface(engine);
    PairLink link;
    int channel = -1;
    ~End() {
        for (webrtc::VoEBase* b : {base}) b->Release();
        codec->Release();
        network->Release();
        hardware->Release();
        webrtc::VoiceEngine::Delete(engine, true);
    }
};

webrtc::CodecInst Listed(webrtc::VoECodec* codec, int pt, int rate) {
    webrtc::CodecInst c;
    for (int i = 0; i < codec->NumOfCodecs(); ++i) {
        codec->GetCodec(i, c);
        if (c.pltype == pt) break;
    }
    c.rate = rate;
    return c;
}

struct Direction {
    int lagFirst, lagLast;
    double matchFirst, matchLast;
};

// Match and delay of the first and last third of what was heard.
Direction Measure(const std::vector<int16_t>& sent, const std::vector<int16_t>& heard) {
    Direction d;
    const size_t third = heard.size() / 3;
    const std::vector<int16_t> s1(sent.begin(), sent.begin() + third - 16000);
    const std::vector<int16_t> h1(heard.begin(), heard.begin() + third);
    d.matchFirst = voetest::SpeechMatch::Match(s1, h1, 90, &d.lagFirst);
    const size_t from = heard.size() - third;
    const std::vector<int16_t> s2(sent.begin() + from, sent.begin() + from + third - 16000);
    const std::vector<int16_t> h2(heard.begin() + from, heard.end());
    d.matchLast = voetest::SpeechMatch::Match(s2, h2, 90, &d.lagLast);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int seconds = argc > 2 ? std::max(6, std::atoi(argv[2])) : 20;
    const int samples = 16000 * seconds;
    webrtc::VoEHost::SetClockMode(webrtc::kClockFast);
    int worstLag = 0;
    double worstMatch = 1;
    for (int run = 0; run < runs; ++run) {
        const std::vector<int16_t> speech[2] = {voe::media::test::SpeechLikeSignal(7 + run, 9000).Take(samples),
                                                voe::media::test::SpeechLikeSignal(70 + run, 9000).Take(samples)};
        webrtc::VoEHost::ClearDevices();
        const int silence = webrtc::VoEHost::AddSilenceMicrophone();
        const int nullSpeaker = webrtc::VoEHost::AddNullSpeaker();
        int mic[2], speaker[2];
        for (int i = 0; i < 2; ++i) {
            mic[i] = webrtc::VoEHost::AddMemoryMicrophone(speech[i].data(), samples, false);
            speaker[i] = webrtc::VoEHost::AddMemorySpeaker(samples);
        }
        {
            End ends[2];
            for (int i = 0; i < 2; ++i) {
                End& e = ends[i];
                e.hardware->SetRecordingDevice(silence);
                e.hardware->SetPlayoutDevice(nullSpeaker);
                e.base->Init();
                e.channel = e.base->CreateChannel();
                e.codec->SetSendCodec(e.channel, Listed(e.codec, 103, 20000));
            }
            for (int i = 0; i < 2; ++i) {
                ends[i].link.to = ends[1 - i].network;
                ends[i].link.channel = ends[1 - i].channel;
                ends[i].network->RegisterExternalTransport(ends[i].channel, ends[i].link);
                ends[i].base->StartPlayout(ends[i].channel);
                ends[i].base->StartSend(ends[i].channel);
            }
            webrtc::VoEHost::HoldFastClock(true);
            for (int i = 0; i < 2; ++i) {
                ends[i].hardware->SetRecordingDevice(mic[i]);
                ends[i].hardware->SetPlayoutDevice(speaker[i]);
            }
            webrtc::VoEHost::HoldFastClock(false);
            for (int w = 0; w < 600000 && webrtc::VoEHost::GetMemorySpeakerSamples(speaker[0], nullptr, 0) < samples; ++w)
                SleepMs(1);
            for (int i = 0; i < 2; ++i) ends[i].network->DeRegisterExternalTransport(ends[i].channel);
        }
        std::printf("run %2d:", run + 1);
        for (int i = 0; i < 2; ++i) {
            std::vector<int16_t> heard(samples);
            heard.resize(webrtc::VoEHost::GetMemorySpeakerSamples(speaker[1 - i], heard.data(), samples));
            const Direction d = Measure(speech[i], heard);
            std::printf("  %c->%c delay %3d/%3d ms match %.3f/%.3f", 'A' + i, 'B' - i, d.lagFirst * 10, d.lagLast * 10,
                        d.matchFirst, d.matchLast);
            worstLag = std::max({worstLag, d.lagFirst * 10, d.lagLast * 10});
            worstMatch = std::min({worstMatch, d.matchFirst, d.matchLast});
        }
        std::printf("\n");
    }
    std::printf("worst delay %d ms, worst match %.3f over %d runs of %d s\n", worstLag, worstMatch, runs, seconds);
    return worstLag <= 150 && worstMatch >= 0.9 ? 0 : 1;
}
