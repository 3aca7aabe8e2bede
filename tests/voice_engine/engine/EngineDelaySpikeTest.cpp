// A call through a network whose delay jumps by 800 ms for 2 s: a delay
// trace replayed between two engines on the held fast clock, tick by tick.
// Frames travel in pairs, as the library sends them (two 30 ms frames per
// datagram), in order (what a queue in the path does: a datagram never
// overtakes an earlier one, so the end of the spike is a burst).
//
// After the spike the receiver must be back within 20 ms of its delay
// before the spike in at most 3 s (the talkspurt plays on as it is for a
// while, waiting for a pause; then the stale frames are dropped at once,
// not played warped), concealing at most 2 % of the frames of the 5 s
// after the spike. Before the buffer learnt its target from a percentile of
// recent delay, the same trace left 1.6 s buffered that drained at about
// 30 ms per second.
#include <algorithm>
#include <deque>
#include <iostream>

#include "EngineHarness.h"
#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"

namespace voetest {
namespace {

constexpr int kSpikeFromMs = 8000, kSpikeMs = 2000, kSpikeDelayMs = 800, kCallMs = 18000;

// One-way delay of a datagram sent at sendMs: 20 ms, a repeating 0..20 ms
// of jitter, and the spike.
int TraceDelayMs(int sendMs) {
    static const int kJitter[] = {0, 10, 20, 0, 10, 0, 20, 10, 0, 10};
    const bool spike = sendMs >= kSpikeFromMs && sendMs < kSpikeFromMs + kSpikeMs;
    return 20 + kJitter[(sendMs / 60) % 10] + (spike ? kSpikeDelayMs : 0);
}

// Pairs frames and queues each pair for its arrival tick.
class TraceLink : public webrtc::Transport {
public:
    int SendPacket(int, const void* data, int len) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.emplace_back(p, p + len);
        if (pending_.size() < 2) return len;
        const int sendMs = nowTick * 10;
        arrivalMs_ = std::max(arrivalMs_, sendMs + TraceDelayMs(sendMs));
        for (auto& frame : pending_) queue_.push_back({arrivalMs_, frame});
        pending_.clear();
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
    // Hands what is due at tick to the receiver.
    void Deliver(int tick, webrtc::VoENetwork* to, int channel) {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!queue_.empty() && queue_.front().first <= tick * 10) {
            to->ReceivedRTPPacket(channel, queue_.front().second.data(), static_cast<unsigned int>(queue_.front().second.size()));
            queue_.pop_front();
        }
    }
    int nowTick = 0;  // set by the test thread between ticks

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> pending_;
    std::deque<std::pair<int, std::vector<uint8_t>>> queue_;
    int arrivalMs_ = 0;
};

class EngineDelaySpikeTest : public FastClockTest {};

TEST_F(EngineDelaySpikeTest, RecoversWithinSecondsAfterASpike) {
    const int pt = 103, rate = 20000;
    std::vector<int16_t> speech = voe::media::test::SpeechLikeSignal(5, 9000).Take(16 * kCallMs);
    const int silence = webrtc::VoEHost::AddSilenceMicrophone();
    const int mic = webrtc::VoEHost::AddMemoryMicrophone(speech.data(), static_cast<int>(speech.size()), false);
    const int nullSpeaker = webrtc::VoEHost::AddNullSpeaker();
    const int speaker = webrtc::VoEHost::AddMemorySpeaker(16 * kCallMs);

    Engine a, b;
    TraceLink link;
    ASSERT_EQ(0, a.hardware->SetRecordingDevice(silence));
    ASSERT_EQ(0, a.hardware->SetPlayoutDevice(nullSpeaker));
    ASSERT_EQ(0, b.hardware->SetRecordingDevice(silence));
    ASSERT_EQ(0, b.hardware->SetPlayoutDevice(nullSpeaker));
    // Held from before the engines' first tick: the call starts at the
    // same tick in every run (left to run free while the test set it up,
    // the sender started a few ticks later or sooner, and the packets it
    // sent meanwhile all arrived as if sent at tick 0).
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

    // Per tick: the receiver's buffer level and frames concealed so far.
    std::vector<int> level, concealed;
    for (int tick = 0; tick < kCallMs / 10; ++tick) {
        link.Deliver(tick, b.network, chB);
        link.nowTick = tick;
        ASSERT_TRUE(webrtc::VoEHost::StepFastClock(1));
        webrtc::VoEChannelStats s;
        ASSERT_EQ(0, webrtc::VoEHost::GetChannelStats(b.engine, chB, s));
        level.push_back(static_cast<int>(s.jitterBufferMs));
        concealed.push_back(static_cast<int>(s.framesConcealed));
    }
    webrtc::VoEHost::HoldFastClock(false);
    ASSERT_EQ(0, a.network->DeRegisterExternalTransport(chA));
    std::vector<int16_t> heard(16 * kCallMs);
    heard.resize(webrtc::VoEHost::GetMemorySpeakerSamples(speaker, heard.data(), static_cast<int>(heard.size())));

    // Mean level over the 500 ms from tick t.
    auto mean = [&](int t) {
        double sum = 0;
        for (int i = t; i < t + 50; ++i) sum += level[i];
        return sum / 50;
    };
    double before = 0;
    for (int t = 300; t < kSpikeFromMs / 10; t += 50) before += mean(t) / ((kSpikeFromMs / 10 - 300) / 50);
    const int spikeEnd = (kSpikeFromMs + kSpikeMs) / 10;
    int peak = 0;
    for (int t = kSpikeFromMs / 10; t < kCallMs / 10; ++t) peak = std::max(peak, level[t]);
    // Back: from the first 500 ms whose mean is at most 20 ms above before,
    // and every one after it (a buffer that comes back lower than it was
    // has shed the spike too).
    int back = -1;
    for (int t = spikeEnd; t + 50 <= kCallMs / 10; t += 10) {
        bool stays = true;
        for (int u = t; u + 50 <= kCallMs / 10 && stays; u += 50) stays = mean(u) - before <= 20;
        if (stays) {
            back = t;
            break;
        }
    }
    const int recoveryEnd = spikeEnd + 500;
    const int concealedInRecovery = concealed[recoveryEnd - 1] - concealed[spikeEnd];
    const double recoveryFrames = 500 / 3.0;
    // The received speech of the 5 s after the spike against what was
    // sent, in half seconds, each at its own delay (it changes as the
    // buffer drains): sent from S on, heard from S on up to 1 s later.
    double recoveryMatch = 0;
    for (int half = 0; half < 10; ++half) {
        const int from = kSpikeFromMs + kSpikeMs + 500 * half;
        const std::vector<int16_t> sent(speech.begin() + 16 * from, speech.begin() + 16 * (from + 500));
        const std::vector<int16_t> got(heard.begin() + 16 * from, heard.begin() + 16 * (from + 1500));
        recoveryMatch += SpeechMatch::Match(sent, got, 100) / 10;
    }
    std::vector<int16_t> cleanSent(speech.begin() + 16 * 2000, speech.begin() + 16 * 6000);
    std::vector<int16_t> cleanGot(heard.begin() + 16 * 2000, heard.begin() + 16 * 7000);
    int cleanLag = 0;
    const double cleanMatch = SpeechMatch::Match(cleanSent, cleanGot, 100, &cleanLag);
    std::cout << "before the spike: buffer " << before << " ms, mouth-to-ear " << cleanLag * 10 << " ms, match "
              << cleanMatch << "; peak " << peak << " ms; back within 20 ms after "
              << (back < 0 ? -1 : (back - spikeEnd) * 10) << " ms; concealed in the 5 s after: "
              << concealedInRecovery << " of " << static_cast<int>(recoveryFrames) << "; match then "
              << recoveryMatch << std::endl;
    EXPECT_GE(back, 0) << "the level came back";
    EXPECT_LE((back - spikeEnd) * 10, 3000) << "back after the spike, ms";
    EXPECT_LE(concealedInRecovery, recoveryFrames * 0.02);
    EXPECT_LE(before, 90) << "steady-state level on the jittery path";
    EXPECT_GT(cleanMatch, 0.9);
}

}  // namespace
}  // namespace voetest
