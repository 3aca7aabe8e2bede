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

// Frames lost on the way, from the sequence numbers of the pairs received.
#include "CFrameSequence.h"

namespace {

TEST(FrameSequence, CountsTheFramesMissingFromTheSpan)
{
    struct Row {
        const char* name;
        std::vector<uint32_t> sequences;  // of the pairs, in arrival order
        uint64_t lost;
    };
    const Row rows[] = {
        {"nothing yet", {}, 0},
        {"one pair", {10}, 0},
        {"in order", {10, 12, 14, 16}, 0},
        {"one pair lost", {10, 12, 16, 18}, 2},
        {"reordered", {10, 14, 12, 16}, 0},
        {"reordered across the first", {12, 10, 14}, 0},
        {"across the wrap", {65532, 65534, 0, 4}, 2},
        {"a silent pair under its second header", {10, 13, 14}, 0},
        {"duplicates", {10, 10, 12}, 0},
        // A far jump is not loss: those pairs are a stream of their own.
        {"a spoofed pair far ahead", {10, 12, 40000, 14, 16}, 0},
        {"the sender restarted far away", {10, 12, 30000, 30002, 30004, 30008}, 2},
        {"another SSRC", {10, 12, 13 | 0x10000, 14, 18}, 2},
    };
    for (const Row& row : rows) {
        CFrameSequence s;
        // Entries above 16 bits carry another SSRC.
        for (uint32_t n : row.sequences)
            s.Add(static_cast<uint16_t>(n), n >> 16);
        EXPECT_EQ(s.Pairs(), row.sequences.size()) << row.name;
        EXPECT_EQ(s.LostFrames(), row.lost) << row.name;
    }
}

}  // namespace
