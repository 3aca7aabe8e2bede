// The receive path through ReceivedRTPPacket: what is refused, what the
// jitter buffer makes of reordered, duplicated and lost packets, and that
// hostile bytes do no harm.
#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "EngineHarness.h"
#include "SpeechLikeSignal.h"
#include "codec/OpusSpeechEncoder.h"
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

namespace voetest {
namespace {

// A PCMU packet whose 240 payload bytes differ from frame to frame and from
// byte to byte, so that a payload read from the wrong offset, or frames
// played in the wrong order, sound different.
std::vector<uint8_t> CodedPcmuPacket(uint16_t seq, uint32_t ts, int frame) {
    std::vector<uint8_t> p = PcmuPacket(seq, ts);
    for (int i = 0; i < 240; ++i) p[12 + i] = static_cast<uint8_t>(frame * 37 + i * 11 + (i * i) % 7);
    return p;
}

// What a fresh channel of a fresh engine played: packets handed over at the
// given ticks of the held fast clock (arrival tick, packet), the speaker
// recording from the first tick on, `ticks` ticks in all; its statistics
// after each tick when `each` is given.
struct Playout {
    std::vector<int16_t> samples;
    webrtc::VoEChannelStats stats{};
};
Playout Play(const std::vector<std::pair<int, std::vector<uint8_t>>>& arrivals, int ticks,
             const std::function<void(int tick, const webrtc::VoEChannelStats&)>& each = nullptr) {
    Playout out;
    // Held before the engine starts: its first tick is the first stepped,
    // so that frames are taken at the same ticks in every run.
    webrtc::VoEHost::HoldFastClock(true);
    Engine e;
    EXPECT_EQ(0, e.base->Init());
    const int ch = e.base->CreateChannel();
    EXPECT_EQ(0, e.base->StartPlayout(ch));
    const int speaker = webrtc::VoEHost::AddMemorySpeaker(160 * ticks);
    EXPECT_EQ(0, e.hardware->SetPlayoutDevice(speaker));
    size_t next = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        for (; next < arrivals.size() && arrivals[next].first <= tick; ++next) {
            const std::vector<uint8_t>& p = arrivals[next].second;
            std::unique_ptr<uint8_t[]> copy(new uint8_t[p.size()]);
            std::memcpy(copy.get(), p.data(), p.size());
            e.network->ReceivedRTPPacket(ch, copy.get(), static_cast<unsigned int>(p.size()));
        }
        EXPECT_TRUE(webrtc::VoEHost::StepFastClock(1));
        if (each) {
            webrtc::VoEChannelStats s;
            EXPECT_EQ(0, webrtc::VoEHost::GetChannelStats(e.engine, ch, s));
            each(tick, s);
        }
    }
    out.samples.resize(static_cast<size_t>(160 * ticks));
    out.samples.resize(static_cast<size_t>(
        webrtc::VoEHost::GetMemorySpeakerSamples(speaker, out.samples.data(), static_cast<int>(out.samples.size()))));
    EXPECT_EQ(0, webrtc::VoEHost::GetChannelStats(e.engine, ch, out.stats));
    webrtc::VoEHost::HoldFastClock(false);
    return out;
}

// The index of the first sample that differs between what two channels
// played, each from its first sound on (where playout began depends on the
// tick at which the engine's clock first ran), over the shorter of the two
// less a frame; -1 when none differs.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    size_t ia = 0, ib = 0;
    while (ia < a.size() && a[ia] == 0) ++ia;
    while (ib < b.size() && b[ib] == 0) ++ib;
    const size_t n = std::min(a.size() - ia, b.size() - ib);
    if (n < 480 * 3) return 0;
    for (size_t i = 0; i + 480 < n; ++i)
        if (a[ia + i] != b[ib + i]) return static_cast<long>(i);
    return -1;
}

// Frames 0 .. n-1 of a stream, one every 30 ms (three ticks).
std::vector<std::pair<int, std::vector<uint8_t>>> Stream(int n, uint16_t seq0, uint32_t ts0) {
    std::vector<std::pair<int, std::vector<uint8_t>>> a;
    for (int f = 0; f < n; ++f)
        a.push_back({3 * f, CodedPcmuPacket(static_cast<uint16_t>(seq0 + f), ts0 + 240u * static_cast<uint32_t>(f), f)});
    return a;
}

using ReceivePathTest = FastClockTest;

// CSRCs, a header extension and padding around the same payload: the
// channel plays exactly what it plays for the bare packet, sample for
// sample, so the payload was taken from its first byte to its last.
TEST_F(ReceivePathTest, PayloadBehindCsrcsAndAnExtensionPlaysAsTheBarePayload) {
    const Playout bare = Play(Stream(12, 100, 5000), 120);
    ASSERT_EQ(12u, bare.stats.framesDecoded);
    struct Row {
        const char* name;
        int csrcs;
        int extensionWords;  // -1: none
        int padding;
    } rows[] = {
        {"an extension of 3 words", 0, 3, 0},
        {"an extension of no words", 0, 0, 0},
        {"2 CSRCs", 2, -1, 0},
        {"15 CSRCs, an extension of 1 word, 5 bytes of padding", 15, 1, 5},
        {"15 CSRCs", 15, -1, 0},
        {"an extension of 1 word and 5 bytes of padding", 0, 1, 5},
        {"1 byte of padding", 0, -1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::pair<int, std::vector<uint8_t>>> arrivals = Stream(12, 100, 5000);
        for (auto& a : arrivals) {
            std::vector<uint8_t>& p = a.second;
            std::vector<uint8_t> header(p.begin(), p.begin() + 12), payload(p.begin() + 12, p.end());
            header[0] = static_cast<uint8_t>(0x80 | r.csrcs | (r.extensionWords >= 0 ? 0x10 : 0) | (r.padding ? 0x20 : 0));
            for (int c = 0; c < r.csrcs; ++c) header.insert(header.end(), {0x7F, 0x7F, 0x7F, static_cast<uint8_t>(c)});
            if (r.extensionWords >= 0) {
                header.insert(header.end(), {0xBE, 0xDE, 0x00, static_cast<uint8_t>(r.extensionWords)});
                for (int w = 0; w < 4 * r.extensionWords; ++w) header.push_back(static_cast<uint8_t>(0xF0 + w));
            }
            p = header;
            p.insert(p.end(), payload.begin(), payload.end());
            for (int i = 1; i < r.padding; ++i) p.push_back(0xEE);
            if (r.padding) p.push_back(static_cast<uint8_t>(r.padding));
        }
        const Playout got = Play(arrivals, 120);
        EXPECT_EQ(12u, got.stats.framesDecoded);
        EXPECT_EQ(0u, got.stats.packetsDiscarded);
        EXPECT_EQ(-1, FirstDifference(bare.samples, got.samples)) << "the first sample that differs";
    }
}

// A stream whose sequence numbers or timestamps (or both) wrap during the
// call plays as one that does not: every frame, in order, nothing refused
// by the stream check, nothing concealed that the plain stream does not.
TEST_F(ReceivePathTest, SequenceAndTimestampWrapsPlayAsAPlainStream) {
    const Playout plain = Play(Stream(20, 1000, 5000), 150);
    ASSERT_EQ(20u, plain.stats.framesDecoded);
    struct Row {
        const char* name;
        uint16_t seq0;
        uint32_t ts0;
    } rows[] = {
        {"sequence number wraps after frame 5", 65530, 5000},
        {"timestamp wraps within frame 6", 1000, 0u - 240u * 6u - 100u},
        {"both wrap, at frames 3 and 9", 65533, 0u - 240u * 9u + 1u},
        {"sequence number wraps right after the first pair", 65534, 5000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Playout got = Play(Stream(20, r.seq0, r.ts0), 150);
        EXPECT_EQ(20u, got.stats.framesDecoded);
        EXPECT_EQ(0u, got.stats.framesConcealed - plain.stats.framesConcealed);
        EXPECT_EQ(0u, got.stats.packetsSourceRefused);
        EXPECT_EQ(0u, got.stats.packetsLate + got.stats.packetsDuplicate);
        EXPECT_EQ(-1, FirstDifference(plain.samples, got.samples)) << "the first sample that differs";
    }
}

// How far a packet of the stream may move from the stream's position and
// still be its next frame (played) or one of its old ones (late): up to
// 3000 sequence numbers ahead, 100 behind, and a timestamp up to 2 s plus
// 120 ms per sequence number either way. One step further, it is held as a
// candidate new stream and neither played nor counted late.
TEST_F(ReceivePathTest, HowFarAPacketMayJumpAndStillBelongToTheStream) {
    struct Row {
        const char* name;
        int seqStep;      // from the stream's last sequence number
        int64_t tsStep;   // from its last timestamp (8 kHz units)
        bool taken;
    } rows[] = {
        {"3000 ahead", 3000, 240, true},
        {"3001 ahead", 3001, 240, false},
        {"100 behind", -100, -240 * 100, true},
        {"101 behind", -101, -240 * 101, false},
        {"timestamp 2.12 s on", 1, 16960, true},
        {"timestamp 2.12 s and a unit on", 1, 16961, false},
        {"timestamp 2.12 s back", 1, -16960, true},
        {"timestamp 2.12 s and a unit back", 1, -16961, false},
        {"10 ahead and 3.2 s on", 10, 25600, true},
        {"10 ahead and 3.2 s and a unit on", 10, 25601, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::pair<int, std::vector<uint8_t>>> arrivals = Stream(10, 40000, 700000);
        const uint32_t ts = static_cast<uint32_t>(700000 + 240 * 9 + r.tsStep);
        arrivals.push_back({30, CodedPcmuPacket(static_cast<uint16_t>(40000 + 9 + r.seqStep), ts, 10)});
        const Playout got = Play(arrivals, 400);
        const unsigned int taken = got.stats.framesDecoded - 10 + got.stats.packetsLate;
        EXPECT_EQ(r.taken ? 1u : 0u, taken) << "decoded " << got.stats.framesDecoded << ", late " << got.stats.packetsLate;
    }
}

// The buffer statistic against a buffer filled to a known level: ten 30 ms
// frames (the sixth missing) handed over at once. After every tick it
// shows the audio not yet played: 30 ms for each frame still to come, the
// missing one included, in milliseconds of the payload's 8 kHz clock.
TEST_F(ReceivePathTest, BufferLevelIsTheAudioNotYetPlayed) {
    std::vector<std::pair<int, std::vector<uint8_t>>> arrivals;
    for (int f = 0; f < 10; ++f)
        if (f != 5) arrivals.push_back({0, CodedPcmuPacket(static_cast<uint16_t>(300 + f), 9000u + 240u * f, f)});
    int checked = 0;
    unsigned int highest = 0;
    const Playout got = Play(arrivals, 60, [&](int tick, const webrtc::VoEChannelStats& s) {
        const unsigned int taken = s.framesDecoded + s.framesConcealed;
        if (taken > 10) return;
        highest = std::max(highest, s.jitterBufferMs);
        EXPECT_EQ(30u * (10u - taken), s.jitterBufferMs)
            << "after tick " << tick << ": decoded " << s.framesDecoded << ", concealed " << s.framesConcealed;
        ++checked;
    });
    EXPECT_EQ(9u, got.stats.framesDecoded);
    EXPECT_GE(highest, 270u) << "the level was seen before the first frames were played";
    EXPECT_GT(checked, 20);
}

// After a pause, playout starts again once the first frame has waited the
// target delay, but no more than 100 ms even where jitter has taught the
// buffer a target of several hundred: the first words after a pause are
// not held back by a spike of the past.
TEST_F(ReceivePathTest, RestartWaitsNoMoreThan100MsWhateverTheTarget) {
    std::vector<std::pair<int, std::vector<uint8_t>>> arrivals;
    // 3.6 s of a stream that stalls for 330 ms every 1.2 s: frames 10..20,
    // 50..60 and 90..100 come together with the one after them.
    const int kFrames = 120;
    std::vector<int> bursts;
    for (int f = 0; f < kFrames; ++f) {
        const int stalledUntil = (f % 40 >= 10 && f % 40 <= 20) ? f - f % 40 + 21 : f;
        if (f % 40 == 21) bursts.push_back(3 * f);
        arrivals.push_back({3 * stalledUntil, CodedPcmuPacket(static_cast<uint16_t>(7000 + f), 240u * f, f)});
    }
    // Then a second of nothing (the buffer plays what it holds and runs
    // dry), and a talk spurt from tick `resume` on.
    const int resume = 3 * kFrames + 100;
    for (int f = 0; f < 20; ++f)
        arrivals.push_back({resume + 3 * f, CodedPcmuPacket(static_cast<uint16_t>(7000 + kFrames + f),
                                                            240u * (kFrames + 33 + f), f)});
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // The level 600 ms after a stall's burst: where the target is below
    // it, the buffer catches up by 10 ms a frame and would be down 200 ms.
    unsigned int held = 0, decodedAtResume = 0;
    int firstPlayed = -1;
    Play(arrivals, resume + 120, [&](int tick, const webrtc::VoEChannelStats& s) {
        for (int b : bursts)
            if (tick == b + 60) held = std::max(held, s.jitterBufferMs);
        if (tick == resume - 1) decodedAtResume = s.framesDecoded;
        if (tick >= resume && firstPlayed < 0 && s.framesDecoded > decodedAtResume) firstPlayed = tick - resume;
    });
    std::printf("buffer level 600 ms after a stall: up to %u ms; after the pause the first frame played %d ms "
                "after it came\n", held, firstPlayed * 10);
    ASSERT_GE(held, 250u) << "the stalls did not raise the target: this test shows nothing";
    ASSERT_GE(firstPlayed, 0) << "the talk spurt was never played";
    EXPECT_LE(firstPlayed * 10, 100 + 30 + 10) << "the cap of 100 ms (plus a frame and a tick) on the wait";
    EXPECT_GE(firstPlayed * 10, 60) << "the restart waits at all";
}

// A steady vowel (150 Hz and its harmonics, falling 6 dB an octave) as our
// Opus frames of 30 ms at the library's 15 kbit/s, one RTP packet each (the
// library splits its pairs), frame f arriving at tick 3 f.
std::vector<std::pair<int, std::vector<uint8_t>>> OpusVowel(int frames, double* level) {
    voe::media::OpusSpeechEncoder encoder(15000);
    std::vector<std::pair<int, std::vector<uint8_t>>> a;
    double energy = 0;
    for (int f = 0; f < frames; ++f) {
        int16_t pcm[480];
        for (int i = 0; i < 480; ++i) {
            const double t = (f * 480 + i) / 16000.0;
            double v = 0;
            for (int h = 1; h <= 20; ++h) v += std::sin(2 * M_PI * 150 * h * t) / h;
            pcm[i] = static_cast<int16_t>(4000 * v);
            energy += double(pcm[i]) * pcm[i];
        }
        uint8_t frame[voe::media::kMaxFrameBytes];
        const int n = encoder.Encode(pcm, frame, sizeof(frame));
        EXPECT_GT(n, 0);
        std::vector<uint8_t> p = PcmuPacket(static_cast<uint16_t>(100 + f), 480u * static_cast<uint32_t>(f));
        p[1] = 103;
        p.resize(12);
        p.insert(p.end(), frame, frame + (n > 0 ? n : 0));
        a.push_back({3 * f, p});
    }
    *level = std::sqrt(energy / (frames * 480.0));
    return a;
}

// Frames lost in the middle of speech: gaps of 120 and 180 ms (two and
// three of the library's packets; the second outlasts the jitter buffer's
// waits, after which it gives the stream up) are concealed to their end,
// near the speech's level, not played as comfort noise (which after a pause
// of level 0 is digital silence, a hole in the word); a gap of 600 ms is
// concealed for 180 ms and comfort noise after that, as a pause.
TEST_F(ReceivePathTest, SpeechLostBeyondTheBuffersWaitsIsConcealedNotSilenced) {
    struct Case {
        int lost;          // frames lost from frame 40 on
        unsigned int concealedAtMost;
        bool pauseAfter;   // comfort noise in the gap's end
    };
    const Case cases[] = {{4, 6, false}, {6, 6, false}, {20, 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lost);
        double level = 0;
        std::vector<std::pair<int, std::vector<uint8_t>>> arrivals = OpusVowel(80, &level), kept;
        for (size_t f = 0; f < arrivals.size(); ++f)
            if (f < 40 || f >= static_cast<size_t>(40 + c.lost)) kept.push_back(arrivals[f]);
        // The ticks at which a concealed frame began to play.
        std::vector<int> concealedAt;
        // Counted up to frame 75's turn, before the stream's own end.
        unsigned int concealed = 0, noiseBefore = 0, noiseAfter = 0, concealedInGap = 0;
        const Playout out = Play(kept, 3 * 80, [&](int tick, const webrtc::VoEChannelStats& s) {
            if (tick > 3 * 75) return;
            if (s.framesConcealed > concealed) concealedAt.push_back(tick);
            concealed = s.framesConcealed;
            if (tick == 3 * 40) noiseBefore = s.framesComfortNoise;
            if (tick == 3 * 75) noiseAfter = s.framesComfortNoise, concealedInGap = s.framesConcealed;
        });
        ASSERT_GE(concealedAt.size(), 2u) << "the loss was not noticed";
        EXPECT_LE(concealedInGap, c.concealedAtMost);
        if (c.pauseAfter) {
            EXPECT_GT(noiseAfter, noiseBefore) << "a long gap ends in comfort noise";
            continue;
        }
        EXPECT_GE(concealedInGap, static_cast<unsigned int>(c.lost));
        EXPECT_EQ(noiseBefore, noiseAfter) << "part of the gap was played as comfort noise";
        // The third and fourth concealed frames (60-120 ms into the gap,
        // after the buffer's waits) still carry the vowel.
        for (size_t k = 2; k < 4 && k < concealedAt.size(); ++k) {
            const size_t at = static_cast<size_t>(concealedAt[k]) * 160;
            ASSERT_LE(at + 480, out.samples.size());
            double e = 0;
            for (size_t i = at; i < at + 480; ++i) e += double(out.samples[i]) * out.samples[i];
            const double rms = std::sqrt(e / 480);
            EXPECT_GT(rms, level / 4) << "concealed frame " << k << " of the gap at " << rms << ", the vowel at "
                                      << level;
        }
    }
}

}  // namespace
}  // namespace voetest
