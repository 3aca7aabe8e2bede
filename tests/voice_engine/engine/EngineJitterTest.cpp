// Calls through jittery paths between two engines on the held fast clock,
// tick by tick: frames travel in pairs (two 30 ms frames per datagram, as
// the library sends them), each datagram delayed by 20 ms and a seeded
// jitter, kept in order (a queue in the path) or not (reordering). What a
// listener at the receiver would notice is checked from the receiver's own
// figures and its recording: few frames late, few concealed, the speech
// intact, and no more delay than the jitter needs.
#include <algorithm>
#include <deque>
#include <iostream>
#include <map>
#include <random>

#include "EngineHarness.h"
#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"

namespace voetest {
namespace {

constexpr int kCallMs = 30000;

struct JitterTrace {
    const char* name;
    int jitterMs;    // uniform 0 .. jitterMs per datagram
    bool keepOrder;
    uint32_t seed;
};

class JitterLink : public webrtc::Transport {
public:
    explicit JitterLink(const JitterTrace& t) : trace_(t), random_(t.seed) {}
    int SendPacket(int, const void* data, int len) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.emplace_back(p, p + len);
        if (pending_.size() < 2) return len;
        const int sendMs = nowTick * 10;
        int arrival = sendMs + 20 + static_cast<int>(random_() % static_cast<uint32_t>(trace_.jitterMs + 1));
        if (trace_.keepOrder) arrival = last_ = std::max(last_, arrival);
        for (auto& frame : pending_) queue_.emplace(arrival, frame);
        pending_.clear();
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
    void Deliver(int tick, webrtc::VoENetwork* to, int channel) {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!queue_.empty() && queue_.begin()->first <= tick * 10) {
            const std::vector<uint8_t>& f = queue_.begin()->second;
            to->ReceivedRTPPacket(channel, f.data(), static_cast<unsigned int>(f.size()));
            queue_.erase(queue_.begin());
        }
    }
    int nowTick = 0;

private:
    JitterTrace trace_;
    std::mt19937 random_;
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> pending_;
    std::multimap<int, std::vector<uint8_t>> queue_;  // by arrival, in send order within one
    int last_ = 0;
};

class EngineJitterTest : public FastClockTest {};

TEST_F(EngineJitterTest, PlaysWhatArrivesAtTheDelayTheJitterNeeds) {
    const JitterTrace traces[] = {
        {"jitter 0-40 ms, in order", 40, true, 5},
        {"jitter 0-100 ms, reordering", 100, false, 6},
    };
    const int pt = 103, rate = 20000;
    std::vector<int16_t> speech = voe::media::test::SpeechLikeSignal(5, 9000).Take(16 * kCallMs);
    for (const JitterTrace& trace : traces) {
        SCOPED_TRACE(trace.name);
        const int silence = webrtc::VoEHost::AddSilenceMicrophone();
        const int mic = webrtc::VoEHost::AddMemoryMicrophone(speech.data(), static_cast<int>(speech.size()), false);
        const int nullSpeaker = webrtc::VoEHost::AddNullSpeaker();
        const int speaker = webrtc::VoEHost::AddMemorySpeaker(16 * kCallMs);
        Engine a, b;
        JitterLink link(trace);
        ASSERT_EQ(0, a.hardware->SetRecordingDevice(silence));
        ASSERT_EQ(0, a.hardware->SetPlayoutDevice(nullSpeaker));
        ASSERT_EQ(0, b.hardware->SetRecordingDevice(silence));
        ASSERT_EQ(0, b.hardware->SetPlayoutDevice(nullSpeaker));
        // Held from before the engines' first tick, so that the call starts
        // at the same tick in every run.
        webrtc::VoEHost::HoldFastClock(true);
        ASSERT_EQ(0, a.base->Init());
        ASSERT_EQ(0, b.base->Init());
        const int chA = a.base->CreateChannel(), chB = b.base->CreateChannel();
        ASSERT_EQ(0, a.codec->SetSendCodec(chA, a.ListCodec(pt, rate)));
        ASSERT_EQ(0, a.network->RegisterExternalTransport(chA, link));
        ASSERT_EQ(0, b.base->StartPlayout(chB));
        ASSERT_EQ(0, a.base->StartSend(chA));
        ASSERT_EQ(0, a.hardware->SetRecordingDevice(mic));
        ASSERT_EQ(0, b.hardware->SetPlayoutDevice(speaker));
        webrtc::VoEChannelStats settled{};
        for (int tick = 0; tick < kCallMs / 10; ++tick) {
            link.Deliver(tick, b.network, chB);
            link.nowTick = tick;
            ASSERT_TRUE(webrtc::VoEHost::StepFastClock(1));
            if (tick == 500) ASSERT_EQ(0, webrtc::VoEHost::GetChannelStats(b.engine, chB, settled));
        }
        webrtc::VoEHost::HoldFastClock(false);
        webrtc::VoEChannelStats s{};
        ASSERT_EQ(0, webrtc::VoEHost::GetChannelStats(b.engine, chB, s));
        ASSERT_EQ(0, a.network->DeRegisterExternalTransport(chA));
        std::vector<int16_t> heard(16 * kCallMs);
        heard.resize(webrtc::VoEHost::GetMemorySpeakerSamples(speaker, heard.data(), static_cast<int>(heard.size())));

        // After the first 5 s, in which the buffer learns the jitter.
        const int frames = static_cast<int>(s.framesDecoded - settled.framesDecoded);
        const int late = static_cast<int>(s.packetsLate - settled.packetsLate);
        const int concealed = static_cast<int>(s.framesConcealed - settled.framesConcealed);
        std::vector<int16_t> sent(speech.begin() + 16 * 10000, speech.begin() + 16 * 20000);
        std::vector<int16_t> got(heard.begin() + 16 * 10000, heard.begin() + 16 * 21000);
        int lag = 0;
        const double match = SpeechMatch::Match(sent, got, 100, &lag);
        std::cout << trace.name << ": after 5 s, of " << frames << " frames decoded, late " << late
                  << ", concealed " << concealed << "; mouth-to-ear " << lag * 10 << " ms, match " << match
                  << std::endl;
        EXPECT_LE(late, frames / 200) << "late frames (at most 0.5 %)";
        EXPECT_LE(concealed, frames / 100) << "concealed frames (at most 1 %)";
        EXPECT_GT(match, 0.9);
        // The path's 20 ms, the jitter, the pair's first frame waiting for
        // its second, and what the engine adds on a clean path (60 ms).
        EXPECT_LE(lag * 10, 20 + trace.jitterMs + 30 + 60) << "more delay than the jitter needs";
    }
}

}  // namespace
}  // namespace voetest
