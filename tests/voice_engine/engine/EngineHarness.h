// Test helpers for the voice engine as a whole: an engine with all its
// sub-APIs, a transport that records packets, a pacing helper for the fast
// clock, and RTP header readers on raw bytes.
#ifndef TESTS_VOICE_ENGINE_ENGINE_HARNESS_H
#define TESTS_VOICE_ENGINE_ENGINE_HARNESS_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/SleepMs.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace voetest {

// An engine and every sub-API, given back and deleted on destruction.
struct Engine {
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    webrtc::VoECodec* codec = webrtc::VoECodec::GetInterface(engine);
    webrtc::VoENetwork* network = webrtc::VoENetwork::GetInterface(engine);
    webrtc::VoEHardware* hardware = webrtc::VoEHardware::GetInterface(engine);
    webrtc::VoEVolumeControl* volume = webrtc::VoEVolumeControl::GetInterface(engine);
    webrtc::VoEAudioProcessing* processing = webrtc::VoEAudioProcessing::GetInterface(engine);
    webrtc::VoEExternalMedia* media = webrtc::VoEExternalMedia::GetInterface(engine);

    ~Engine() { Delete(); }
    void Delete() {
        if (engine == nullptr) return;
        base->Release();
        codec->Release();
        network->Release();
        hardware->Release();
        volume->Release();
        processing->Release();
        media->Release();
        webrtc::VoiceEngine::Delete(engine, true);
    }
    // The send codec of payload type pt from the list, at rate (or the
    // list's rate when rate is negative).
    webrtc::CodecInst ListCodec(int pt, int rate = -1) {
        webrtc::CodecInst c;
        std::memset(&c, 0, sizeof c);
        for (int i = 0; i < codec->NumOfCodecs(); ++i) {
            codec->GetCodec(i, c);
            if (c.pltype == pt) break;
        }
        if (rate >= 0) c.rate = rate;
        return c;
    }
};

// Keeps the first `capacity` RTP packets handed to it.
class PacketLog : public webrtc::Transport {
public:
    explicit PacketLog(size_t capacity = 400) : capacity_(capacity) {}
    int SendPacket(int channel, const void* data, int len) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls_;
        lastChannel_ = channel;
        if (packets_.size() < capacity_) {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            packets_.emplace_back(p, p + len);
        }
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }

    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_.size();
    }
    size_t Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::vector<uint8_t>> Packets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }
    // Waits (by polling; a hang guard, not a time limit on the engine)
    // until n packets arrived; false if they never do.
    bool WaitFor(size_t n) {
        for (int i = 0; i < 60000 && Size() < n; ++i) SleepMs(1);
        return Size() >= n;
    }

private:
    std::mutex mutex_;
    size_t capacity_;
    size_t calls_ = 0;
    int lastChannel_ = -1;
    std::vector<std::vector<uint8_t>> packets_;
};

// Waits until the newest engine has run n more ticks.
inline bool RunTicks(unsigned int n) {
    const unsigned int start = webrtc::VoEHost::GetClockTicks();
    for (int i = 0; i < 120000 && webrtc::VoEHost::GetClockTicks() - start < n; ++i) SleepMs(1);
    return webrtc::VoEHost::GetClockTicks() - start >= n;
}

// Fields of an RTP packet, read from its bytes.
inline int Version(const std::vector<uint8_t>& p) { return p[0] >> 6; }
inline bool Marker(const std::vector<uint8_t>& p) { return (p[1] & 0x80) != 0; }
inline int PayloadType(const std::vector<uint8_t>& p) { return p[1] & 0x7f; }
inline uint16_t Sequence(const std::vector<uint8_t>& p) { return static_cast<uint16_t>((p[2] << 8) | p[3]); }
inline uint32_t Timestamp(const std::vector<uint8_t>& p) {
    return (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
}
inline uint32_t Ssrc(const std::vector<uint8_t>& p) {
    return (uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11];
}
inline int PayloadLength(const std::vector<uint8_t>& p) { return static_cast<int>(p.size()) - 12; }

// Sets the fast clock for the test and the real-time clock after it, and
// forgets registered devices on both sides.
class FastClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        webrtc::VoEHost::ClearDevices();
        webrtc::VoEHost::SetClockMode(webrtc::kClockFast);
    }
    void TearDown() override {
        webrtc::VoEHost::HoldFastClock(false);
        webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
        webrtc::VoEHost::ClearDevices();
    }
};

}  // namespace voetest

#endif  // TESTS_VOICE_ENGINE_ENGINE_HARNESS_H
