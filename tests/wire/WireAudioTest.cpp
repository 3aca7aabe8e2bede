// The parts of wireaudio that read hostile bytes: a captured frame down to
// its UDP datagram, and a direction's pairs split into frames and counted.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CCaptureCall.h"
#include "CPcapReader.h"
#include "CStreamDecoder.h"
#include "CWireStream.h"
#include "OpusSpeechDecoder.h"

namespace {

// Ethernet + IPv4 + UDP around a 4-byte payload, 127.0.0.1:5004 -> :5006.
const std::vector<uint8_t> kEthernetUdp = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // destination, source MAC
    0x08, 0x00,                          // IPv4
    0x45, 0x00, 0x00, 0x20,              // version 4, IHL 5; total length 32
    0x00, 0x01, 0x40, 0x00,              // id; don't fragment, offset 0
    0x40, 0x11, 0x00, 0x00,              // TTL 64, UDP; checksum
    0x7F, 0x00, 0x00, 0x01,              // 127.0.0.1
    0x7F, 0x00, 0x00, 0x01,              // 127.0.0.1
    0x13, 0x8C, 0x13, 0x8E,              // ports 5004 -> 5006
    0x00, 0x0C, 0x00, 0x00,              // UDP length 12; checksum
    0xDE, 0xAD, 0xBE, 0xEF,              // payload
};

TEST(PcapFrame, EthernetIpv4UdpGivesTheDatagram)
{
    CDatagram d;
    ASSERT_TRUE(CPcapReader::ParseFrame(DLT_EN10MB, kEthernetUdp.data(), kEthernetUdp.size(), d));
    EXPECT_EQ(d.src, "127.0.0.1:5004");
    EXPECT_EQ(d.dst, "127.0.0.1:5006");
    ASSERT_EQ(d.length, 4u);
    EXPECT_EQ(d.payload, kEthernetUdp.data() + 42);
}

// Every cut of the frame, and lengths that claim more than is there.
TEST(PcapFrame, ShortOrLyingFramesGiveNothing)
{
    CDatagram d;
    for (size_t n = 0; n < kEthernetUdp.size(); ++n)
        EXPECT_FALSE(CPcapReader::ParseFrame(DLT_EN10MB, kEthernetUdp.data(), n, d)) << n << " bytes";
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"IP total length beyond the frame", 17, 0x30},
        {"UDP length beyond the IP packet", 39, 0x20},
        {"UDP length below its header", 39, 0x04},
        {"IP header length beyond the packet", 14, 0x4F},
        {"not UDP", 23, 0x06},
        {"a later fragment", 21, 0x10},
        {"IP version 5", 14, 0x55},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = kEthernetUdp;
        frame[c.offset] = c.value;
        EXPECT_FALSE(CPcapReader::ParseFrame(DLT_EN10MB, frame.data(), frame.size(), d)) << c.what;
    }
    EXPECT_FALSE(CPcapReader::ParseFrame(DLT_EN10MB, nullptr, 100, d));
    EXPECT_FALSE(CPcapReader::ParseFrame(12345, kEthernetUdp.data(), kEthernetUdp.size(), d)) << "unknown link";
}

// A pair of two frames (3 and 2 bytes) under sequence number s, timestamp
// 480 s, with the given pair level.
std::vector<uint8_t> Pair(uint16_t s, uint16_t level, uint8_t firstLength = 3)
{
    const uint32_t t = 480u * s;
    std::vector<uint8_t> p = {
        0x90, 103,                                    // V=2, X; payload type 103
        uint8_t(s >> 8), uint8_t(s),                  // sequence
        uint8_t(t >> 24), uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t),
        0x00, 0x00, 0x00, 0x07,                       // SSRC 7
        0x00, firstLength,                            // first-frame length
        uint8_t(level >> 8), uint8_t(level),          // pair level
    };
    for (int i = 0; i < firstLength + 2; ++i)
        p.push_back(uint8_t(0xF8));                   // frames
    return p;
}

TEST(WireStream, CountsLossDuplicatesAndReorderingAsTheReceiverNumbers)
{
    CWireStream s("a", "b", 7);
    // Pairs 0, 2, (4 lost), 8 before 6, then 6 and 8 again.
    const uint16_t sequence[] = {0, 2, 8, 6, 8};
    for (size_t i = 0; i < 5; ++i) {
        const auto p = Pair(sequence[i], 100);
        EXPECT_TRUE(s.Add(0.06 * i, p.data(), p.size()));
    }
    EXPECT_EQ(s.Packets(), 5u);
    EXPECT_EQ(s.Frames().size(), 10u);
    EXPECT_EQ(s.Frames()[1].sequence, 1);
    EXPECT_EQ(s.Frames()[1].timestamp, 480);
    EXPECT_EQ(s.Expected(), 10);
    EXPECT_EQ(s.Lost(), 2u) << "frames 4 and 5, as voicecall counts them";
    EXPECT_EQ(s.NotSent(), 0u);
    EXPECT_EQ(s.Duplicate(), 2u);
    EXPECT_EQ(s.Reordered(), 2u);

    const auto other = Pair(10, 100);
    std::vector<uint8_t> foreign = other;
    foreign[11] = 8;
    EXPECT_FALSE(s.Add(1.0, foreign.data(), foreign.size())) << "another SSRC";
    auto cut = other;
    cut.resize(17);
    EXPECT_FALSE(s.Add(1.0, cut.data(), cut.size())) << "no second frame";
}

// A pair whose first frame is a silence descriptor goes out under its
// second frame's number: placed, its frames go back one slot, so the pair
// after it fills no slot twice. A silent pair of speech frames carries its
// first frame's number.
TEST(WireStream, PlacesSilentPairsByTheFramesTheyCarry)
{
    CWireStream s("a", "b", 7);
    const std::vector<uint8_t> pairs[] = {Pair(0, 100), Pair(3, 0, 13), Pair(4, 0), Pair(6, 100)};
    for (const auto& p : pairs)
        s.Add(0, p.data(), p.size());
    EXPECT_EQ(s.Duplicate(), 0u);
    EXPECT_EQ(s.Lost(), 0u);
    const auto placed = s.Placed();
    std::vector<int64_t> slots;
    for (const CWireFrame& f : placed)
        slots.push_back(f.timestamp / 480);
    EXPECT_EQ(slots, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Random damage to a captured pair: nothing read outside the frame (the
// sanitizer builds watch), and whatever parses still decodes.
TEST(WireStream, DamagedCapturesAreReadSafely)
{
    std::vector<uint8_t> frame(kEthernetUdp.begin(), kEthernetUdp.begin() + 42);
    const auto pair = Pair(10, 300, 40);
    frame.insert(frame.end(), pair.begin(), pair.end());
    const size_t udp = frame.size() - 34;
    frame[16] = uint8_t((frame.size() - 14) >> 8);
    frame[17] = uint8_t(frame.size() - 14);
    frame[38] = uint8_t(udp >> 8);
    frame[39] = uint8_t(udp);
    CDatagram d;
    ASSERT_TRUE(CPcapReader::ParseFrame(DLT_EN10MB, frame.data(), frame.size(), d));

    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    CWireStream stream("a", "b", 7);
    for (int round = 0; round < 5000; ++round) {
        std::vector<uint8_t> damaged = frame;
        for (int k = 0; k < 4; ++k)
            damaged[next() % damaged.size()] = uint8_t(next());
        damaged.resize(next() % (damaged.size() + 1));
        // Copied to a buffer of its own size, so that overreads show.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[damaged.size() + 1]);
        std::copy(damaged.begin(), damaged.end(), bytes.get());
        if (CPcapReader::ParseFrame(DLT_EN10MB, bytes.get(), damaged.size(), d)) {
            ASSERT_LE(d.payload + d.length, bytes.get() + damaged.size());
            stream.Add(round * 0.06, d.payload, d.length);
        }
    }
    EXPECT_GT(stream.Packets(), 0u);
    CStreamDecoder::Result r;
    CAudioBuffer audio;
    EXPECT_TRUE(CStreamDecoder::Decode(stream.Placed(), audio, r));
    EXPECT_EQ(audio.samples.size(), r.samples);
}

// Silence descriptors (13 bytes under 103) make comfort noise and never
// reach Opus; a missing slot is filled; a frame whose timestamp is hours
// off its arrival would stretch the audio and is left out.
TEST(StreamDecoder, SilenceDescriptorsAndGapsFillTheirSlots)
{
    std::vector<CWireFrame> frames(3);
    const uint8_t sid[13] = {0x40, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
    for (int i = 0; i < 3; ++i) {
        frames[i].timestamp = 480 * (i == 2 ? 3 : i);
        frames[i].payloadType = 103;
        frames[i].silence = true;
        frames[i].payload.assign(sid, sid + 13);
    }
    frames.push_back(frames[2]);
    frames.back().timestamp += 16000LL * 3600;
    CStreamDecoder::Result r;
    CAudioBuffer audio;
    ASSERT_TRUE(CStreamDecoder::Decode(frames, audio, r));
    EXPECT_EQ(audio.samples.size(), 4u * 480);
    EXPECT_EQ(r.outside, 1u);
    EXPECT_EQ(r.comfortNoise, 4u) << "three descriptors and the gap between them";
    EXPECT_EQ(r.decoded + r.undecodable + r.concealed, 0u);
}

// Gaps in a stream of silence descriptors 60 ms apart, as a table: a gap
// of up to 66 slots (1.98 s) is filled, a longer one or a timestamp jump
// (arrival moved with it, so the drift guard keeps it) starts a segment
// and adds nothing. Each row gives the slots of the frames after slot 0.
TEST(StreamDecoder, AudioIsBoundedByTheFramesNotByTheirTimestamps)
{
    struct Case {
        const char* what;
        std::vector<int64_t> slots;
        uint64_t samples, segments, skippedSlots;
        int64_t lastSegmentSlot;  // where the last segment starts
    };
    constexpr int64_t kHour = 3600LL * 16000 / 480;  // slots
    const Case cases[] = {
        {"no gap", {1, 2}, 3 * 480, 1, 0, 0},
        {"a gap of one slot", {2}, 3 * 480, 1, 0, 0},
        {"a gap of 66 slots is filled", {67}, 68 * 480, 1, 0, 0},
        {"a gap of 67 slots is skipped", {68}, 2 * 480, 2, 67, 68},
        {"a packet +1 h", {1, kHour, kHour + 1}, 4 * 480, 2, kHour - 2, kHour},
        {"a packet +10 h", {10 * kHour}, 2 * 480, 2, 10 * kHour - 1, 10 * kHour},
        {"four packets 30 h apart", {30 * kHour, 60 * kHour, 90 * kHour, 120 * kHour}, 5 * 480, 5,
         120 * kHour - 4, 120 * kHour},
    };
    const uint8_t sid[13] = {0x40, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
    for (const Case& c : cases) {
        std::vector<CWireFrame> frames(1);
        for (int64_t slot : c.slots) {
            frames.emplace_back();
            frames.back().timestamp = 480 * slot;
        }
        for (CWireFrame& f : frames) {
            f.arrival = static_cast<double>(f.timestamp) / 16000.0;
            f.payloadType = 103;
            f.silence = true;
            f.payload.assign(sid, sid + 13);
        }
        CStreamDecoder::Result r;
        CAudioBuffer audio;
        ASSERT_TRUE(CStreamDecoder::Decode(frames, audio, r)) << c.what;
        EXPECT_EQ(audio.samples.size(), c.samples) << c.what;
        EXPECT_EQ(r.samples, c.samples) << c.what;
        EXPECT_EQ(r.segments, c.segments) << c.what;
        EXPECT_EQ(audio.starts.size(), c.segments) << c.what;
        EXPECT_EQ(r.skippedSlots, c.skippedSlots) << c.what;
        EXPECT_EQ(r.skippedGaps, c.segments - 1) << c.what;
        EXPECT_EQ(r.outside, 0u) << c.what;
        // Each segment starts when its first frame was due.
        ASSERT_FALSE(audio.starts.empty()) << c.what;
        EXPECT_NEAR(audio.starts.back(), 0.03 * static_cast<double>(c.lastSegmentSlot), 1e-6) << c.what;
    }
}

// One edited frame must not take the stream with it: the drift guard
// measures against the stream's usual offset, not against the first frame.
TEST(StreamDecoder, AnEditedFirstFrameIsLeftOutNotTheRest)
{
    const uint8_t sid[13] = {0x40, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
    std::vector<CWireFrame> frames(10);
    for (int i = 0; i < 10; ++i) {
        frames[i].timestamp = 480 * i;
        frames[i].arrival = 0.03 * i;
        frames[i].payloadType = 103;
        frames[i].silence = true;
        frames[i].payload.assign(sid, sid + 13);
    }
    frames[0].timestamp += 16000LL * 3600;  // timestamp 1 h on, arrival not
    CStreamDecoder::Result r;
    CAudioBuffer audio;
    ASSERT_TRUE(CStreamDecoder::Decode(frames, audio, r));
    EXPECT_EQ(r.outside, 1u);
    EXPECT_EQ(audio.samples.size(), 9u * 480);
    ASSERT_EQ(audio.starts.size(), 1u);
    EXPECT_DOUBLE_EQ(audio.starts[0], 0.03);
}

// The caller's limit stops decoding at a whole slot, whatever is left.
TEST(StreamDecoder, StopsAtTheLimit)
{
    const uint8_t sid[13] = {0x40, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
    std::vector<CWireFrame> frames(10);
    for (int i = 0; i < 10; ++i) {
        frames[i].timestamp = 480 * 2 * i;  // a one-slot gap after each
        frames[i].arrival = 0.06 * i;
        frames[i].payloadType = 103;
        frames[i].silence = true;
        frames[i].payload.assign(sid, sid + 13);
    }
    for (uint64_t limit : {0u, 479u, 480u, 5u * 480 + 100, 19u * 480, 100u * 480}) {
        CStreamDecoder::Result r;
        CAudioBuffer audio;
        ASSERT_TRUE(CStreamDecoder::Decode(frames, audio, r, limit));
        const uint64_t expected = std::min<uint64_t>(limit / 480 * 480, 19u * 480);
        EXPECT_EQ(audio.samples.size(), expected) << "limit " << limit;
        EXPECT_EQ(r.limited, limit < 19u * 480) << "limit " << limit;
    }
}

// A capture file's bytes through the reader, the streams and the decoder:
// two pairs a call apart 30 h later (capture time and RTP timestamp moved
// together) give two short segments, not 30 h of audio.
std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

void AppendRecord(std::vector<uint8_t>& file, uint32_t seconds, const std::vector<uint8_t>& rtp)
{
    std::vector<uint8_t> frame(kEthernetUdp.begin(), kEthernetUdp.begin() + 42);
    frame.insert(frame.end(), rtp.begin(), rtp.end());
    frame[16] = uint8_t((frame.size() - 14) >> 8);  // IPv4 total length
    frame[17] = uint8_t(frame.size() - 14);
    frame[38] = uint8_t((frame.size() - 34) >> 8);  // UDP length
    frame[39] = uint8_t(frame.size() - 34);
    for (const auto& word : {Le32(seconds), Le32(0), Le32(uint32_t(frame.size())), Le32(uint32_t(frame.size()))})
        file.insert(file.end(), word.begin(), word.end());  // time (s, us), captured and real length
    file.insert(file.end(), frame.begin(), frame.end());
}

TEST(CaptureCall, PacketsHoursApartGiveSegmentsNotHoursOfAudio)
{
    std::vector<uint8_t> file = {
        0xD4, 0xC3, 0xB2, 0xA1,  // pcap, microseconds, little-endian
        0x02, 0x00, 0x04, 0x00,  // version 2.4
        0x00, 0x00, 0x00, 0x00,  // time zone
        0x00, 0x00, 0x00, 0x00,  // accuracy
        0xFF, 0xFF, 0x00, 0x00,  // snap length 65535
        0x01, 0x00, 0x00, 0x00,  // Ethernet
    };
    // Pairs 0 and 2 at 0 s; pair 4 (timestamp 1920 + 30 h) at 30 h.
    AppendRecord(file, 0, Pair(0, 100));
    AppendRecord(file, 0, Pair(2, 100));
    std::vector<uint8_t> later = Pair(4, 100);
    const uint32_t ts = 480u * 4 + 16000u * 3600 * 30;
    later[4] = uint8_t(ts >> 24), later[5] = uint8_t(ts >> 16), later[6] = uint8_t(ts >> 8), later[7] = uint8_t(ts);
    AppendRecord(file, 30 * 3600, later);

    CPcapReader reader;
    std::string error;
    ASSERT_TRUE(reader.OpenBytes(file.data(), file.size(), error)) << error;
    CCaptureCall call;
    call.Read(reader, {});
    ASSERT_EQ(call.Streams().size(), 1u);
    EXPECT_EQ(call.Streams()[0]->Packets(), 3u);
    CStreamDecoder::Result r;
    CAudioBuffer audio;
    ASSERT_TRUE(CStreamDecoder::Decode(call.Streams()[0]->Placed(), audio, r));
    EXPECT_EQ(r.outside, 0u);
    EXPECT_EQ(r.segments, 2u);
    EXPECT_EQ(r.skippedGaps, 1u);
    EXPECT_EQ(audio.samples.size(), 6u * 480) << "six frames, no gap filled";
    ASSERT_EQ(audio.starts.size(), 2u);
    EXPECT_NEAR(audio.starts[1], 30.0 * 3600, 1e-6);

    std::string ignored;
    EXPECT_FALSE(CPcapReader().OpenBytes(file.data(), 10, ignored)) << "a cut file header";
    EXPECT_FALSE(CPcapReader().OpenBytes(nullptr, 0, ignored));
}

}  // namespace
