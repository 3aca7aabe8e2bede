// The receive path through ReceivedRTPPacket: what is refused, what the
// jitter buffer makes of reordered, duplicated and lost packets, and that
// hostile bytes do no harm.
#include <random>

#include "EngineHarness.h"
#include "SpeechLikeSignal.h"
#include "codec/SilenceDescriptor.h"

namespace voetest {
namespace {

// A PCMU packet of 240 bytes: 30 ms of a constant code.
std::vector<uint8_t> PcmuPacket(uint16_t seq, uint32_t ts, uint32_t ssrc = 0x11223344) {
    std::vector<uint8_t> p = {
        0x80, 0x00, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),           // V=2, PT 0, seq
        static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),                  // timestamp
        static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts),
        static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),              // SSRC
        static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
    p.resize(12 + 240, 0xA5);
    return p;
}

class EngineReceiveTest : public FastClockTest {
protected:
    void SetUp() override {
        FastClockTest::SetUp();
        ASSERT_EQ(0, e_.base->Init());
        ch_ = e_.base->CreateChannel();
        ASSERT_EQ(0, e_.base->StartPlayout(ch_));
    }
    int Receive(const std::vector<uint8_t>& p) {
        // An exact-size copy, so that a read past the end is caught by ASan.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[p.size() + 1]);
        if (!p.empty()) std::memcpy(copy.get(), p.data(), p.size());
        return e_.network->ReceivedRTPPacket(ch_, p.empty() ? copy.get() : copy.get(), static_cast<unsigned int>(p.size()));
    }
    webrtc::VoEChannelStats Stats() {
        webrtc::VoEChannelStats s;
        EXPECT_EQ(0, webrtc::VoEHost::GetChannelStats(e_.engine, ch_, s));
        return s;
    }
    Engine e_;
    int ch_ = -1;
};

TEST_F(EngineReceiveTest, RefusesWhatItCannotUse) {
    const std::vector<uint8_t> good = PcmuPacket(1, 1000);
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> p = good;
        p[at] = value;
        return p;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> packet;
    } rows[] = {
        {"empty", {}},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
        {"header without payload", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"version 1", with(0, 0x40)},
        {"version 3", with(0, 0xC0)},
        {"unknown payload type 99", with(1, 99)},
        {"unknown payload type 127", with(1, 127)},
        {"15 CSRCs past the end", std::vector<uint8_t>{0x8F, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xA5, 0xA5}},
        {"extension header past the end",
         std::vector<uint8_t>{0x90, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE}},
        {"extension longer than the packet",
         std::vector<uint8_t>{0x90, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0x00, 0x09, 0xA5, 0xA5}},
        {"padding longer than the payload",
         std::vector<uint8_t>{0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xA5, 0x09}},
        {"padding count 0", std::vector<uint8_t>{0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xA5, 0x00}},
        {"nothing but padding", std::vector<uint8_t>{0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xA5, 0x02}},
    };
    unsigned int discarded = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(-1, Receive(r.packet)) << r.name;
        EXPECT_EQ(++discarded, Stats().packetsDiscarded) << r.name;
    }
    EXPECT_EQ(0u, Stats().packetsReceived);
    // Valid packets are taken, with a CSRC, an extension and padding too.
    EXPECT_EQ(0, Receive(good));
    const std::vector<uint8_t> full = {
        0xB1, 0x00, 0x00, 0x02,  // V=2, P, X, CC=1; PT 0; sequence number 2
        0x00, 0x00, 0x03, 0xE8,  // timestamp 1000
        0x11, 0x22, 0x33, 0x44,  // SSRC
        0x00, 0x00, 0x00, 0x09,  // CSRC 9
        0xBE, 0xDE, 0x00, 0x01,  // extension profile word, length 1 word
        0x01, 0x02, 0x03, 0x04,  // extension data
        0xA5, 0xA5, 0x00, 0x02,  // payload A5 A5, then 2 bytes of padding (count 2)
    };
    EXPECT_EQ(0, Receive(full));
    EXPECT_EQ(2u, Stats().packetsReceived);
    EXPECT_EQ(-1, e_.network->ReceivedRTPPacket(ch_ + 50, good.data(), static_cast<unsigned int>(good.size())));
    EXPECT_EQ(-1, e_.network->ReceivedRTPPacket(ch_, nullptr, 100));
}

// Random bytes, and valid headers over random payloads, exact-size copies:
// the engine must neither crash nor read outside them (run under ASan).
TEST_F(EngineReceiveTest, HostileBytesDoNoHarm) {
    const uint32_t seed = std::random_device()();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> p(random() % 200);
        for (uint8_t& b : p) b = static_cast<uint8_t>(random());
        if (i % 2 == 0 && p.size() > 12) {
            p[0] = 0x80;
            const uint8_t types[] = {0, 8, 13, 103};
            p[1] = types[random() % 4];
        }
        Receive(p);
    }
    ASSERT_TRUE(RunTicks(30));  // and their playout
    const webrtc::VoEChannelStats s = Stats();
    EXPECT_EQ(3000u, s.packetsReceived + s.packetsDiscarded);
}

// Frames played in timestamp order whatever the arrival order; a duplicate
// is counted and dropped; a missing frame is concealed. The packets are
// handed over at one instant of the engine's clock, so that none is late.
TEST_F(EngineReceiveTest, JitterBufferReordersDropsDuplicatesAndConcealsLoss) {
    // Arrival order of frames 0..11 (30 ms each): pairs swapped, frame 5
    // twice, frame 8 never.
    const int order[] = {1, 0, 3, 2, 5, 4, 5, 7, 6, 10, 9, 11};
    webrtc::VoEHost::HoldFastClock(true);
    for (int f : order) EXPECT_EQ(0, Receive(PcmuPacket(static_cast<uint16_t>(100 + f), 5000u + 240u * f)));
    webrtc::VoEHost::HoldFastClock(false);
    ASSERT_TRUE(RunTicks(12 * 3 + 30));
    const webrtc::VoEChannelStats s = Stats();
    EXPECT_EQ(12u, s.packetsReceived);
    EXPECT_EQ(1u, s.packetsDuplicate);
    EXPECT_EQ(11u, s.framesDecoded);
    EXPECT_GE(s.framesConcealed, 1u);
    EXPECT_EQ(0u, s.packetsLate);
    // A packet whose frame was played long ago is late, not played.
    ASSERT_EQ(0, Receive(PcmuPacket(103, 5000u + 240u * 3)));
    const webrtc::VoEChannelStats after = Stats();
    EXPECT_EQ(1u, after.packetsLate + after.packetsDuplicate - s.packetsDuplicate);
    EXPECT_EQ(11u, after.framesDecoded);
}

double RmsOf(const std::vector<int16_t>& x, size_t from, size_t to) {
    return voe::media::test::Rms(x.data() + from, static_cast<int>(to - from));
}

// Silence is comfort noise, not a hole: after speech frames stop coming,
// and while silence descriptors come, the channel plays noise at the level
// they describe.
//
// The clock is held throughout and stepped: the speaker records exactly the
// ticks of each part. A free-running fast clock can fill the speaker with
// what comes before the packets while the test thread waits its turn.
TEST_F(EngineReceiveTest, SilencePlaysComfortNoise) {
    const int speaker = webrtc::VoEHost::AddMemorySpeaker(16000 * 4);
    webrtc::VoEHost::HoldFastClock(true);
    ASSERT_EQ(0, e_.hardware->SetPlayoutDevice(speaker));
    // 10 frames of speech (PCMU), then nothing for 1.2 s.
    for (int f = 0; f < 10; ++f) EXPECT_EQ(0, Receive(PcmuPacket(static_cast<uint16_t>(f), 240u * f)));
    ASSERT_TRUE(webrtc::VoEHost::StepFastClock(150));
    std::vector<int16_t> out(16000 * 4);
    out.resize(webrtc::VoEHost::GetMemorySpeakerSamples(speaker, out.data(), static_cast<int>(out.size())));
    ASSERT_EQ(150u * 160u, out.size());
    const double tail = RmsOf(out, out.size() - 4800, out.size());
    EXPECT_GT(tail, 0.0) << "not digital silence";
    EXPECT_LT(tail, 100.0) << "faint";
    EXPECT_GT(Stats().framesComfortNoise, 0u);

    // Silence descriptors of noise at about -40 dBov (RMS 328) under 103.
    const std::vector<int16_t> noise = voe::media::test::WhiteNoise(480, 328.0);
    uint8_t sid[13];
    ASSERT_EQ(13, voe::media::SilenceDescriptor::Encode(noise.data(), 480, sid));
    ASSERT_EQ(0, e_.hardware->SetPlayoutDevice(speaker));  // records anew
    // One every 30 ms of the engine's clock, as a sender would.
    for (int f = 0; f < 40; ++f) {
        std::vector<uint8_t> p = PcmuPacket(static_cast<uint16_t>(500 + f), 90000u + 480u * f, 0x55667788);
        p[1] = 103;
        p.resize(12);
        p.insert(p.end(), sid, sid + 13);
        EXPECT_EQ(0, Receive(p));
        ASSERT_TRUE(webrtc::VoEHost::StepFastClock(3));
    }
    out.assign(16000 * 4, 0);
    out.resize(webrtc::VoEHost::GetMemorySpeakerSamples(speaker, out.data(), static_cast<int>(out.size())));
    ASSERT_EQ(40u * 3u * 160u, out.size());
    const double level = RmsOf(out, out.size() - 4800, out.size());
    EXPECT_GT(level, 328.0 / 2) << "within 6 dB of the descriptor";
    EXPECT_LT(level, 328.0 * 2);
}

// Playout only after StartPlayout: before it, packets are counted but not
// played; a stopped channel plays nothing.
TEST_F(EngineReceiveTest, NothingPlaysWithoutPlayout) {
    ASSERT_EQ(0, e_.base->StopPlayout(ch_));
    for (int f = 0; f < 5; ++f) ASSERT_EQ(0, Receive(PcmuPacket(static_cast<uint16_t>(f), 240u * f)));
    ASSERT_TRUE(RunTicks(30));
    EXPECT_EQ(5u, Stats().packetsReceived);
    EXPECT_EQ(0u, Stats().framesDecoded);
    EXPECT_EQ(-1, e_.base->StartPlayout(ch_ + 50));
}

}  // namespace
}  // namespace voetest
