// Reading datagrams on the wire: which are pairs, and what a call's
// datagrams cost with pairing and one frame per packet.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CWireMeter.h"

namespace {

// A pair of a 3-byte and a 2-byte frame.
constexpr uint8_t kPair[] = {
    0x90, 0xE7, 0x12, 0x34,  // V=2, X=1, CC=0 | marker, PT 103 | sequence 0x1234
    0x00, 0x01, 0xE0, 0x00,  // timestamp 0x0001E000
    0xDE, 0xAD, 0xBE, 0xEF,  // SSRC
    0x00, 0x03, 0x06, 0xBF,  // pair word: first-frame length 3, pair level 1727
    0xA1, 0xA2, 0xA3, 0xB1,  // first frame (3 bytes) | second frame starts
    0xB2,                    // second frame, last byte
};

std::vector<uint8_t> Pair() { return std::vector<uint8_t>(kPair, kPair + sizeof kPair); }

TEST(WireMeterParse, ReadsEveryFieldOfAPair)
{
    CPairInfo info;
    ASSERT_TRUE(CWireMeter::ParsePair(kPair, sizeof kPair, info));
    EXPECT_EQ(info.payloadType, 103);
    EXPECT_EQ(info.sequence, 0x1234);
    EXPECT_EQ(info.timestamp, 0x0001E000u);
    EXPECT_EQ(info.ssrc, 0xDEADBEEFu);
    EXPECT_EQ(info.firstLength, 3);
    EXPECT_EQ(info.secondLength, 2);
    EXPECT_EQ(info.pairLevel, 1727);
}

TEST(WireMeterParse, RefusesWhatIsNotAPair)
{
    struct Row {
        const char* name;
        size_t index;  // byte changed in the valid pair (or the new length)
        uint8_t value;
        bool truncate;
    };
    const Row rows[] = {
        {"version 1", 0, 0x50, false},
        {"no extension bit", 0, 0x80, false},
        {"a CSRC entry", 0, 0x91, false},
        {"first-frame length 0", 13, 0x00, false},
        {"first frame fills the payload", 13, 0x05, false},
        {"first frame beyond the payload", 12, 0x01, false},
        {"header only", 16, 0, true},
        {"shorter than the pair word", 14, 0, true},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> bytes = Pair();
        if (row.truncate)
            bytes.resize(row.index);
        else
            bytes[row.index] = row.value;
        CPairInfo info;
        EXPECT_FALSE(CWireMeter::ParsePair(bytes.data(), bytes.size(), info)) << row.name;
    }
    CPairInfo info;
    EXPECT_FALSE(CWireMeter::ParsePair(nullptr, 40, info));
}

TEST(WireMeterCost, PairedAndUnpairedBytes)
{
    CWireMeter meter;
    meter.Count(kPair, sizeof kPair);
    meter.Count(kPair, sizeof kPair);
    EXPECT_EQ(meter.Datagrams(), 2u);
    EXPECT_EQ(meter.Pairs(), 2u);
    EXPECT_EQ(meter.UdpPayloadBytes(), 2 * sizeof kPair);
    EXPECT_EQ(meter.FramePayloadBytes(), 2u * 5u);
    // Each datagram: IPv4 20 + UDP 8 + RTP 12 + pair word 4 + 5 frame bytes.
    EXPECT_EQ(meter.WireBytes(), 2u * (20 + 8 + 12 + 4 + 5));
    // Singly: four packets of IPv4 20 + UDP 8 + RTP 12 + frame.
    EXPECT_EQ(meter.WireBytesUnpaired(), 2u * ((20 + 8 + 12 + 3) + (20 + 8 + 12 + 2)));
}

TEST(WireMeterCost, ADatagramThatIsNoPairCostsTheSameEitherWay)
{
    const uint8_t single[] = {
        0x80, 0x67, 0x00, 0x01,  // V=2, no extension | PT 103 | sequence 1
        0x00, 0x00, 0x01, 0xE0,  // timestamp 480
        0x00, 0x00, 0x00, 0x07,  // SSRC 7
        0x11, 0x22, 0x33, 0x44,  // 4 payload bytes
    };
    CWireMeter meter;
    meter.Count(single, sizeof single);
    EXPECT_EQ(meter.Pairs(), 0u);
    EXPECT_EQ(meter.FramePayloadBytes(), 4u);
    EXPECT_EQ(meter.WireBytes(), 28u + sizeof single);
    EXPECT_EQ(meter.WireBytesUnpaired(), meter.WireBytes());
}

}  // namespace

// Frames lost on the way, not sent, and duplicated, from the pairs received.
#include "CFrameSequence.h"

namespace {

// A received pair: header number, pair level, the two frames' lengths (13
// is a silence descriptor), SSRC.
CPairInfo P(uint16_t sequence, int level = 500, int first = 40, int second = 40, uint32_t ssrc = 0,
            bool marker = false)
{
    CPairInfo p;
    p.marker = marker;
    p.payloadType = 103;
    p.sequence = sequence;
    p.ssrc = ssrc;
    p.firstLength = first;
    p.secondLength = second;
    p.pairLevel = level;
    return p;
}

TEST(FrameSequence, TellsLostFromNotSentAndDuplicates)
{
    struct Row {
        const char* name;
        std::vector<CPairInfo> pairs;  // in arrival order
        uint64_t lost, notSent, duplicate;
    };
    const Row rows[] = {
        {"nothing yet", {}, 0, 0, 0},
        {"one pair", {P(10)}, 0, 0, 0},
        {"in order", {P(10), P(12), P(14), P(16)}, 0, 0, 0},
        {"one pair lost", {P(10), P(12), P(16), P(18)}, 2, 0, 0},
        {"reordered", {P(10), P(14), P(12), P(16)}, 0, 0, 0},
        {"reordered across the first", {P(12), P(10), P(14)}, 0, 0, 0},
        {"across the wrap", {P(65532), P(65534), P(0), P(4)}, 2, 0, 0},
        {"a pair twice", {P(10), P(10), P(12)}, 0, 0, 2},
        // Digital silence without VAD: silent pairs, every frame sent.
        {"a silent pair of speech frames", {P(10), P(12, 0), P(14, 0), P(16)}, 0, 0, 0},
        {"a loss after a silent pair of speech frames", {P(10), P(12, 0), P(16)}, 2, 0, 0},
        // VAD: (speech, SID) goes under its first header, (SID, SID) under
        // its second's (frames 14 and 15); the sender drops the SIDs it
        // numbered 16..29 and speech resumes at 30.
        {"a pause with silence descriptors",
         {P(10), P(12, 300, 40, 13), P(15, 0, 13, 13), P(30)}, 0, 14, 0},
        // (SID, speech) under its second frame's header: frames 12 and 13.
        {"a descriptor first", {P(10), P(13, 300, 13, 40), P(14)}, 0, 0, 0},
        {"a lost pair before a pause", {P(10), P(15, 0, 13, 13), P(30)}, 2, 14, 0},
        // VAD's hangover: two quiet speech frames (level 0), then the
        // descriptors dropped; the talk spurt's first pair has the marker.
        {"a pause after quiet speech frames", {P(10), P(12, 0, 30, 26), P(19, 900, 40, 40, 0, true)}, 0, 5, 0},
        {"the silent pair before a pause lost", {P(10), P(19, 900, 40, 40, 0, true)}, 2, 5, 0},
        // A far jump is not loss: those pairs are a stream of their own.
        {"a spoofed pair far ahead", {P(10), P(12), P(40000), P(14), P(16)}, 0, 0, 0},
        {"the sender restarted far away", {P(10), P(12), P(30000), P(30002), P(30004), P(30008)}, 2, 0, 0},
        {"another SSRC", {P(10), P(12), P(13, 500, 40, 40, 7), P(14), P(18)}, 2, 0, 0},
    };
    for (const Row& row : rows) {
        CFrameSequence s;
        for (const CPairInfo& p : row.pairs)
            s.Add(p);
        const CFrameSequence::Counts c = s.Figures();
        EXPECT_EQ(s.Pairs(), row.pairs.size()) << row.name;
        EXPECT_EQ(c.lost, row.lost) << row.name;
        EXPECT_EQ(c.notSent, row.notSent) << row.name;
        EXPECT_EQ(c.duplicate, row.duplicate) << row.name;
    }
}

// Forged pairs from the peer's address under another SSRC outnumber the
// call's own: the stream the engine plays is the one counted.
TEST(FrameSequence, CountsTheSelectedStreamOnly)
{
    CFrameSequence s;
    for (int i = 0; i < 50; ++i)
        s.Add(P(static_cast<uint16_t>(1000 + 2 * i), 500, 40, 40, 0xAAAA));
    for (int i = 0; i < 500; ++i)
        s.Add(P(static_cast<uint16_t>(i * 7919), 500, 40, 40, 0xBBBB));
    s.SelectStream(0xAAAA);
    const CFrameSequence::Counts c = s.Figures();
    EXPECT_EQ(50u, c.pairs);
    EXPECT_EQ(0u, c.lost);
    EXPECT_EQ(0u, c.duplicate);
}

// A call far longer than the pairs held unfolded: the counts stay exact,
// reordering across the fold included.
TEST(FrameSequence, LongCallsKeepExactCounts)
{
    CFrameSequence s;
    const int pairs = 5 * static_cast<int>(CFrameSequence::kWindow);
    for (int i = 0; i < pairs; ++i) {
        if (i % 1000 == 999)
            continue;  // lost
        const int n = (i % 50 == 10) ? i + 1 : (i % 50 == 11) ? i - 1 : i;  // swapped neighbours
        s.Add(P(static_cast<uint16_t>(2 * n)));
    }
    const CFrameSequence::Counts c = s.Figures();
    EXPECT_EQ(2u * (pairs / 1000), c.lost);
    EXPECT_EQ(0u, c.notSent);
    EXPECT_EQ(0u, c.duplicate);
}

}  // namespace
