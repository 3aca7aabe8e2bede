#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <vector>

#include "rtp/CRTPPacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The packet bytes of a record, packetLength of them.
Bytes PacketBytes(const CRTPPacket& packet)
{
    return Bytes(packet.GetPacket(), packet.GetPacket() + packet.GetPacketLength());
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Counting(int n, uint8_t from = 1)
{
    Bytes out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(from + i);
    }
    return out;
}

// A 12-byte header of payload type 103 as the voice engine sends it.
const Bytes kHeader = {
    0x80, 0xE7, 0x12, 0x34,  // V=2, no P/X/CC; marker, PT 103; sequence 0x1234
    0xDE, 0xAD, 0xBE, 0xEF,  // timestamp
    0x01, 0x02, 0x03, 0x04,  // SSRC
};

TEST(CRTPPacketTest, ParsesEveryFixedHeaderField)
{
    const Bytes wire = {
        0xB2, 0xE7, 0x12, 0x34,  // V=2, P, X, CC=2; marker, PT 103; sequence 0x1234
        0xFE, 0xDC, 0xBA, 0x98,  // timestamp
        0x11, 0x22, 0x33, 0x44,  // SSRC
        0xAA, 0xBB, 0xCC, 0xDD,  // CSRC 0
        0x01, 0x02, 0x03, 0x04,  // CSRC 1
        0x00, 0x50, 0x01, 0x2C,  // pair word: first-frame length 80, level 300
        0x55, 0x66, 0x77, 0x02,  // payload, last byte counts 2 bytes of padding
    };
    const CRTPPacket packet(wire.data(), static_cast<int>(wire.size()));
    EXPECT_EQ(2, packet.GetVersion());
    EXPECT_TRUE(packet.GetPaddingBit());
    EXPECT_TRUE(packet.GetExtensionBit());
    EXPECT_EQ(2, packet.GetCSRCCount());
    EXPECT_TRUE(packet.GetMarker());
    EXPECT_EQ(103, packet.GetPayloadType());
    EXPECT_EQ(0x1234, packet.GetSequenceNumber());
    EXPECT_EQ(0xFEDCBA98u, packet.GetTimestamp());
    EXPECT_EQ(0x11223344u, packet.GetSSRC());
    EXPECT_EQ(0xAABBCCDDu, packet.GetCSRC(0));
    EXPECT_EQ(0x01020304u, packet.GetCSRC(1));
    EXPECT_EQ(0u, packet.GetCSRC(2));  // beyond CC
    EXPECT_EQ(0u, packet.GetCSRC(-1));
    EXPECT_EQ(0x0050012Cu, packet.GetExtensionWord());
    EXPECT_EQ(24, packet.GetHeaderLength());
    EXPECT_EQ(4, packet.GetPayloadLength());
    EXPECT_EQ(28, packet.GetPacketLength());
    EXPECT_EQ(packet.GetPacket() + 24, packet.GetPayload());
    EXPECT_EQ(1, packet.GetTag());
}

TEST(CRTPPacketTest, SettersWriteOnlyTheirBitsBigEndian)
{
    CRTPPacket packet(40);
    EXPECT_EQ(Concat({0x80}, Bytes(39, 0)), Bytes(packet.GetPacket(), packet.GetPacket() + 40));
    EXPECT_EQ(0, packet.GetPacketLength());
    EXPECT_EQ(0, packet.GetPayloadLength());
    EXPECT_EQ(12, packet.GetHeaderLength());
    EXPECT_EQ(40, packet.GetCapacity());

    packet.SetMarker(true);
    packet.SetPayloadType(103);
    packet.SetSequenceNumber(0x1234);
    packet.SetTimestamp(0x89ABCDEFu);
    packet.SetSSRC(0x01020304u);
    packet.SetExtensionBit(true);
    packet.SetPayloadType(200);  // out of range: nothing changes
    packet.SetPayloadType(-1);
    packet.SetVersion(6);        // low two bits: 2
    packet.SetPayloadLength(0);
    const Bytes expected = {
        0x90, 0xE7, 0x12, 0x34,  // V=2, X; marker kept by SetPayloadType(103); sequence
        0x89, 0xAB, 0xCD, 0xEF,  // timestamp
        0x01, 0x02, 0x03, 0x04,  // SSRC
        0x00, 0x00, 0x00, 0x00,  // extension header, L = 0
    };
    EXPECT_EQ(expected, PacketBytes(packet));

    packet.SetExtensionBit(false);
    packet.SetMarker(false);
    packet.SetVersion(1);
    EXPECT_EQ(0x40, packet.GetPacket()[0]);
    EXPECT_EQ(103, packet.GetPacket()[1]);
    EXPECT_EQ(16, packet.GetPacketLength());  // SetExtensionBit touches no length
}

struct HeaderLengthRow {
    const char* name;
    Bytes afterFixedHeader;  // bytes 12 on
    uint8_t byte0;
    int headerLength;
};

class CRTPPacketHeaderLengthTest : public ::testing::TestWithParam<HeaderLengthRow> {};

TEST_P(CRTPPacketHeaderLengthTest, FollowsCsrcCountAndBothExtensionForms)
{
    const HeaderLengthRow& row = GetParam();
    Bytes wire = Concat(kHeader, row.afterFixedHeader);
    wire[0] = row.byte0;
    const CRTPPacket packet(wire.data(), static_cast<int>(wire.size()));
    EXPECT_EQ(row.headerLength, packet.GetHeaderLength());
    EXPECT_EQ(static_cast<int>(wire.size()) - row.headerLength, packet.GetPayloadLength());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CRTPPacketHeaderLengthTest,
    ::testing::Values(
        HeaderLengthRow{"TwoCsrcNoExtension", Bytes(8, 0xCC), 0x82, 20},
        HeaderLengthRow{"PaddingCountsAsPayload", {0x01, 0x02, 0x00, 0x02}, 0xA0, 12},
        HeaderLengthRow{"PaddingAfterPairWord", {0x00, 0x02, 0x00, 0x10, 0xF1, 0xF2, 0x00, 0x02}, 0xB0,
                        16},
        HeaderLengthRow{"Rfc3550BlockOfTwoWords",
                        {0x00, 0x00, 0x00, 0x02,  // profile 0, L = 2
                         0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4},
                        0x90, 24},
        HeaderLengthRow{"PairWord", {0x00, 0x50, 0x01, 0x2C}, 0x90, 16},
        HeaderLengthRow{"NonZeroProfileCountsAsOneWord", {0xBE, 0xDE, 0x00, 0x05}, 0x90, 16},
        HeaderLengthRow{"BlockLengthWrapsTo16Bits", {0x00, 0x00, 0x3F, 0xFF}, 0x90, 12},
        HeaderLengthRow{"CsrcThenPairWord", {0xCC, 0xCC, 0xCC, 0xCC, 0x00, 0x0D, 0x00, 0x00}, 0x91,
                        20},
        HeaderLengthRow{"FifteenCsrcAndPairWord", Concat(Bytes(60, 0xCC), {0x00, 0x01, 0x00, 0x00}),
                        0x9F, 76}),
    [](const ::testing::TestParamInfo<HeaderLengthRow>& info) { return info.param.name; });

TEST(CRTPPacketTest, CapacitiesOfTheConstructorsAndParse)
{
    const Bytes small = Counting(100);
    CRTPPacket fromSmall(small.data(), 100);
    EXPECT_EQ(1152, fromSmall.GetCapacity());

    const Bytes big = Counting(1500);
    CRTPPacket fromBig(big.data(), 1500);
    EXPECT_EQ(1500, fromBig.GetCapacity());
    const Bytes bigger = Counting(2000);
    EXPECT_EQ(16, fromBig.Parse(bigger.data(), 2000));  // byte 0 = 0x01: one CSRC
    EXPECT_EQ(2000, fromBig.GetCapacity());
    EXPECT_EQ(bigger, PacketBytes(fromBig));

    fromBig.SetTag(9);
    const CRTPPacket copy(fromBig);
    EXPECT_EQ(2000, copy.GetCapacity());
    EXPECT_EQ(9, copy.GetTag());
    EXPECT_EQ(bigger, PacketBytes(copy));

    CRTPPacket assigned(40);
    assigned = fromBig;
    EXPECT_EQ(2000, assigned.GetCapacity());
    EXPECT_EQ(9, assigned.GetTag());
    EXPECT_EQ(fromBig.GetPayloadLength(), assigned.GetPayloadLength());
    EXPECT_EQ(bigger, PacketBytes(assigned));
    assigned = fromSmall;  // a smaller source: capacity follows it
    EXPECT_EQ(1152, assigned.GetCapacity());
    EXPECT_EQ(small, PacketBytes(assigned));
}

// Decision: a record never shows bytes it was not given, neither
// uninitialised memory nor an earlier packet's tail.
TEST(CRTPPacketTest, BytesBeyondThoseCopiedReadAsZero)
{
    const Bytes full(1152, 0xAB);
    CRTPPacket packet(full.data(), 1152);
    const Bytes shortPacket = Counting(20);
    packet.Parse(shortPacket.data(), 20);
    const Bytes all(packet.GetPacket(), packet.GetPacket() + packet.GetCapacity());
    EXPECT_EQ(Concat(shortPacket, Bytes(1132, 0)), all);

    const CRTPPacket fresh(shortPacket.data(), 20);
    EXPECT_EQ(all, Bytes(fresh.GetPacket(), fresh.GetPacket() + fresh.GetCapacity()));
}

TEST(CRTPPacketTest, PacketShorterThanItsHeaderHasNegativePayloadLength)
{
    struct Row {
        const char* name;
        Bytes wire;
        int payloadLength;
    };
    const Row rows[] = {
        {"empty", {}, -12},
        {"three bytes", {0x80, 0x67, 0x00}, -9},
        {"CC=15 in 12 bytes", Concat({0x8F}, Bytes(11, 0)), -60},
        {"X set, header cut at the word", Concat({0x90}, Bytes(13, 0)), -2},
    };
    for (const Row& row : rows) {
        const CRTPPacket packet(row.wire.data(), static_cast<int>(row.wire.size()));
        EXPECT_EQ(row.payloadLength, packet.GetPayloadLength()) << row.name;
        EXPECT_EQ(static_cast<int>(row.wire.size()), packet.GetPacketLength()) << row.name;
    }
    // Null bytes and a negative length make an empty packet.
    const CRTPPacket fromNull(nullptr, 50);
    EXPECT_EQ(0, fromNull.GetPacketLength());
    const uint8_t one = 0x80;
    const CRTPPacket negative(&one, -5);
    EXPECT_EQ(0, negative.GetPacketLength());
    EXPECT_EQ(1152, negative.GetCapacity());
}

TEST(CRTPPacketTest, InsertExtensionWordShiftsThePayloadUnderTheWord)
{
    const Bytes payload = Counting(60);
    const Bytes wire = Concat(kHeader, payload);
    CRTPPacket packet(wire.data(), 72);
    packet.InsertExtensionWord((30u << 16) | 300u);
    const Bytes expected = Concat(
        {
            0x90, 0xE7, 0x12, 0x34,  // X now set; marker, PT 103; sequence
            0xDE, 0xAD, 0xBE, 0xEF,  // timestamp
            0x01, 0x02, 0x03, 0x04,  // SSRC
            0x00, 0x1E, 0x01, 0x2C,  // pair word: first-frame length 30, level 300
        },
        payload);
    EXPECT_EQ(expected, PacketBytes(packet));
    EXPECT_EQ(76, packet.GetPacketLength());
    EXPECT_EQ(60, packet.GetPayloadLength());
    EXPECT_EQ(16, packet.GetHeaderLength());
    EXPECT_EQ(0x001E012Cu, packet.GetExtensionWord());

    packet.InsertExtensionWord(0x00990099u);  // X already set: nothing happens
    EXPECT_EQ(expected, PacketBytes(packet));
}

// Decision: the insert operations and SetCSRC grow the buffer, keeping its
// contents, instead of writing past it.
TEST(CRTPPacketTest, InsertsGrowAFullBufferKeepingItsContents)
{
    const Bytes wire = Concat(kHeader, Counting(1140));  // 1152 bytes: the buffer is full
    struct Row {
        const char* name;
        void (*edit)(CRTPPacket&);
        int grownBy;
    };
    const Row rows[] = {
        {"extension word", [](CRTPPacket& p) { p.InsertExtensionWord(0x00100000u); }, 4},
        {"extension block",
         [](CRTPPacket& p) {
             const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             p.InsertExtensionBlock(0, data, 8);
         },
         12},
        {"CSRC 14", [](CRTPPacket& p) { p.SetCSRC(14, 0x01020304u); }, 60},
    };
    for (const Row& row : rows) {
        CRTPPacket packet(wire.data(), 1152);
        row.edit(packet);
        EXPECT_EQ(1152 + row.grownBy, packet.GetPacketLength()) << row.name;
        EXPECT_GE(packet.GetCapacity(), packet.GetPacketLength()) << row.name;
        EXPECT_EQ(1140, packet.GetPayloadLength()) << row.name;
        EXPECT_EQ(Counting(1140), Bytes(packet.GetPayload(), packet.GetPayload() + 1140)) << row.name;
        EXPECT_EQ(Bytes(kHeader.begin() + 1, kHeader.end()),
                  Bytes(packet.GetPacket() + 1, packet.GetPacket() + 12))
            << row.name;
    }

    CRTPPacket tiny(0);  // setters on a record without room grow it too
    tiny.SetSSRC(0x0A0B0C0Du);
    EXPECT_EQ(0x0A0B0C0Du, tiny.GetSSRC());
    EXPECT_GE(tiny.GetCapacity(), 12);
}

TEST(CRTPPacketTest, ExtensionBlockRoundTripAndBounds)
{
    const Bytes payload = {0xF1, 0xF2, 0xF3};
    const Bytes wire = Concat(kHeader, payload);
    CRTPPacket packet(wire.data(), 15);
    // Six data bytes in an exact-size buffer: reading a whole third word
    // would run past it.
    std::unique_ptr<uint8_t[]> data(new uint8_t[6]{0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6});
    packet.InsertExtensionBlock(0, data.get(), 6);
    const Bytes expected = {
        0x90, 0xE7, 0x12, 0x34,  // X set
        0xDE, 0xAD, 0xBE, 0xEF,  // timestamp
        0x01, 0x02, 0x03, 0x04,  // SSRC
        0x00, 0x00, 0x00, 0x02,  // profile 0, L = 2 words
        0xD1, 0xD2, 0xD3, 0xD4,  // data
        0xD5, 0xD6, 0x00, 0x00,  // data, zero-filled to the word
        0xF1, 0xF2, 0xF3,        // payload
    };
    EXPECT_EQ(expected, PacketBytes(packet));
    EXPECT_EQ(24, packet.GetHeaderLength());
    EXPECT_EQ(3, packet.GetPayloadLength());

    struct Row {
        const char* name;
        uint16_t profile;
        int room;
        bool result;
        int copied;
    };
    const Row rows[] = {
        {"room for all", 0, 100, true, 8},
        {"room for six", 0, 6, true, 6},
        {"no room", 0, 0, true, 0},
        {"other profile", 1, 100, false, 100},
        {"negative room", 0, -4, false, -4},
    };
    for (const Row& row : rows) {
        uint8_t dest[16] = {0};
        int ioLength = row.room;
        EXPECT_EQ(row.result, packet.GetExtensionBlock(row.profile, dest, &ioLength)) << row.name;
        EXPECT_EQ(row.copied, ioLength) << row.name;
        if (row.result) {
            EXPECT_EQ(0, memcmp(expected.data() + 16, dest, static_cast<size_t>(ioLength)));
        }
    }
    int ioLength = 8;
    EXPECT_FALSE(packet.GetExtensionBlock(0, nullptr, &ioLength));
    uint8_t dest[8];
    EXPECT_FALSE(packet.GetExtensionBlock(0, dest, nullptr));

    // Nothing happens for null data, a length of 0 or an extension in place.
    const Bytes before = PacketBytes(packet);
    packet.InsertExtensionBlock(0, data.get(), 6);
    EXPECT_EQ(before, PacketBytes(packet));
    CRTPPacket plain(wire.data(), 15);
    plain.InsertExtensionBlock(0, nullptr, 6);
    plain.InsertExtensionBlock(0, data.get(), 0);
    plain.InsertExtensionBlock(0, data.get(), -3);
    EXPECT_EQ(wire, PacketBytes(plain));
}

// Decision: GetExtensionBlock stops at the packet's end, whatever L says.
TEST(CRTPPacketTest, ExtensionBlockLongerThanThePacketIsCutAtItsEnd)
{
    const Bytes wire = Concat(kHeader, {
                                           0x00, 0x00, 0x00, 0xFF,  // profile 0, L = 255 words
                                           0xE1, 0xE2, 0xE3, 0xE4,  // the only data there is
                                           0xE5, 0xE6,
                                       });
    Bytes withX = wire;
    withX[0] = 0x90;
    const CRTPPacket packet(withX.data(), static_cast<int>(withX.size()));
    std::vector<uint8_t> dest(2000, 0x77);
    int ioLength = 2000;
    ASSERT_TRUE(packet.GetExtensionBlock(0, dest.data(), &ioLength));
    EXPECT_EQ(6, ioLength);
    EXPECT_EQ(0, memcmp(withX.data() + 16, dest.data(), 6));
    EXPECT_EQ(0x77, dest[6]);
}

TEST(CRTPPacketTest, SetCsrcGrowsTheListAndMovesWhatFollows)
{
    const Bytes payload = {0xF1, 0xF2, 0xF3, 0xF4};
    CRTPPacket packet(Concat(kHeader, payload).data(), 16);
    packet.SetCSRC(1, 0xC1C1C1C1u);
    packet.SetCSRC(0, 0xC0C0C0C0u);  // inside the list: written in place
    const Bytes expected = {
        0x82, 0xE7, 0x12, 0x34,  // CC = 2
        0xDE, 0xAD, 0xBE, 0xEF,  // timestamp
        0x01, 0x02, 0x03, 0x04,  // SSRC
        0xC0, 0xC0, 0xC0, 0xC0,  // CSRC 0
        0xC1, 0xC1, 0xC1, 0xC1,  // CSRC 1
        0xF1, 0xF2, 0xF3, 0xF4,  // payload
    };
    EXPECT_EQ(expected, PacketBytes(packet));
    EXPECT_EQ(4, packet.GetPayloadLength());
    EXPECT_EQ(packet.GetPacketLength(), packet.GetHeaderLength() + packet.GetPayloadLength());

    const Bytes before = PacketBytes(packet);
    packet.SetCSRC(15, 1);  // outside 0..14: nothing happens
    packet.SetCSRC(-1, 1);
    EXPECT_EQ(before, PacketBytes(packet));

    // With a pair word in place the word moves with the payload, so the
    // header still reads back whole (our choice; entries skipped are zero).
    Bytes paired = Concat(kHeader, {0x00, 0x04, 0x00, 0x10, 0xF1, 0xF2, 0xF3, 0xF4});
    paired[0] = 0x90;
    CRTPPacket withWord(paired.data(), 20);
    withWord.SetCSRC(1, 0xC1C1C1C1u);
    const Bytes expectedWithWord = {
        0x92, 0xE7, 0x12, 0x34,  // X, CC = 2
        0xDE, 0xAD, 0xBE, 0xEF,  // timestamp
        0x01, 0x02, 0x03, 0x04,  // SSRC
        0x00, 0x00, 0x00, 0x00,  // CSRC 0, not written: zero
        0xC1, 0xC1, 0xC1, 0xC1,  // CSRC 1
        0x00, 0x04, 0x00, 0x10,  // pair word, moved up
        0xF1, 0xF2, 0xF3, 0xF4,  // payload
    };
    EXPECT_EQ(expectedWithWord, PacketBytes(withWord));
    EXPECT_EQ(0x00040010u, withWord.GetExtensionWord());
    EXPECT_EQ(4, withWord.GetPayloadLength());
}

TEST(CRTPPacketTest, SetPayloadLengthSetsBothLengthsAndNeverOutgrowsTheBuffer)
{
    CRTPPacket packet(20);
    packet.SetPayloadLength(8);
    EXPECT_EQ(20, packet.GetPacketLength());
    packet.SetPayloadLength(100);  // more than the buffer: it grows
    EXPECT_EQ(112, packet.GetPacketLength());
    EXPECT_GE(packet.GetCapacity(), 112);
    packet.SetPayloadLength(-1);  // out of range: nothing changes
    EXPECT_EQ(100, packet.GetPayloadLength());
    EXPECT_EQ(112, packet.GetPacketLength());
}

TEST(CRTPPacketTest, IsValidChecksVersionTagAndPadding)
{
    // 12-byte header with P set and 8 payload bytes: room for 8 bytes of
    // padding counted by the last byte.
    struct Row {
        const char* name;
        uint8_t byte0;
        int tag;
        uint8_t lastByte;
        bool valid;
    };
    const Row rows[] = {
        {"no padding", 0x80, 1, 0x00, true},
        {"pad 0", 0xA0, 1, 0, false},
        {"pad equal to room", 0xA0, 1, 8, true},
        {"pad room + 1", 0xA0, 1, 9, false},
        {"X takes 8 from the room", 0xB0, 1, 1, false},
        {"version 1", 0x40, 1, 0, false},
        {"tag 71", 0x80, 71, 0, true},
        {"tag 72", 0x80, 72, 0, false},
        {"tag 76", 0x80, 76, 0, false},
        {"tag 77", 0x80, 77, 0, true},
    };
    for (const Row& row : rows) {
        Bytes wire = Concat(kHeader, {1, 2, 3, 4, 5, 6, 7, row.lastByte});
        wire[0] = row.byte0;
        CRTPPacket packet(wire.data(), static_cast<int>(wire.size()));
        packet.SetTag(row.tag);
        EXPECT_EQ(row.valid, packet.IsValid()) << row.name;
    }
    Bytes cut = Concat(kHeader, {0xCC, 0xCC});
    cut[0] = 0x81;  // one CSRC, but only 2 of its bytes
    EXPECT_FALSE(CRTPPacket(cut.data(), 14).IsValid());
}

}  // namespace
