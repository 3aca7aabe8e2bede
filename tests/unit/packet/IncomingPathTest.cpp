#include "unit/packet/PacketPathFixture.h"

namespace packet_test {
namespace {

// A received pair: header with X set and the peer's SSRC 0x22222222, the
// pair word, then both frames.
Bytes Pair(uint16_t sequenceNumber, uint32_t timestamp, const Bytes& first, const Bytes& second,
           uint16_t pairLevel = 0x0300, uint8_t byte1 = 0x67)
{
    Bytes packet = Rtp(sequenceNumber, timestamp, {}, byte1);
    packet[0] = 0x90;
    for (int i = 8; i < 12; ++i) {
        packet[static_cast<size_t>(i)] = 0x22;
    }
    const uint16_t firstLength = static_cast<uint16_t>(first.size());
    packet = Concat(packet, {static_cast<uint8_t>(firstLength >> 8), static_cast<uint8_t>(firstLength),
                             static_cast<uint8_t>(pairLevel >> 8), static_cast<uint8_t>(pairLevel)});
    return Concat(Concat(packet, first), second);
}

class IncomingPathTest : public PacketPathTest {};

TEST_F(IncomingPathTest, ClosedReceiveGateTakesAnythingAndDeliversNothing)
{
    ASSERT_EQ(RTV_OK, engine->SetReceiveBlocked(1));
    const Bytes pair = Pair(1, 0, Payload(20, 0), Payload(20, 0x40));
    EXPECT_EQ(0, engine->ReceivePacket(kChannel, pair.data(), 0));
    EXPECT_EQ(0, engine->ReceivePacket(kChannel, nullptr, 10));
    EXPECT_EQ(0, engine->ReceivePacket(kChannel, pair.data(), -1));
    EXPECT_EQ(0, Receive(pair));
    engine->framePairing = 0;
    EXPECT_EQ(0, Receive(pair));
    EXPECT_TRUE(fake::Control().Received().empty());
}

TEST_F(IncomingPathTest, PairingOffHandsThePacketOnUnchanged)
{
    engine->framePairing = 0;
    const Bytes pair = Pair(1, 0, Payload(20, 0), Payload(20, 0x40));
    EXPECT_EQ(0, Receive(pair));
    const Bytes plain = Rtp(2, 160, Payload(5, 0));
    EXPECT_EQ(0, Receive(plain));
    EXPECT_EQ(std::vector<Bytes>({pair, plain}), ReceivedBytes());
}

// Decision: past the gate, null data or a negative length is refused in
// both modes and never reaches the voice engine.
TEST_F(IncomingPathTest, NullDataOrNegativeLengthIsRefusedInBothModes)
{
    const Bytes pair = Pair(1, 0, Payload(20, 0), Payload(20, 0x40));
    for (int pairing = 0; pairing <= 1; ++pairing) {
        engine->framePairing = pairing;
        EXPECT_EQ(RTV_ERR_FAILED, engine->ReceivePacket(kChannel, nullptr, 36)) << pairing;
        EXPECT_EQ(RTV_ERR_FAILED, engine->ReceivePacket(kChannel, pair.data(), -1)) << pairing;
        EXPECT_EQ(RTV_ERR_FAILED, engine->ReceivePacket(kChannel, pair.data(), INT32_MIN)) << pairing;
    }
    EXPECT_TRUE(fake::Control().Received().empty());
}

struct PairRow {
    const char* name;
    Bytes packet;
    int result;
    std::vector<size_t> deliveredLengths;
};

Bytes WithByte(Bytes packet, size_t at, uint8_t value)
{
    packet[at] = value;
    return packet;
}

TEST_F(IncomingPathTest, OnlySplittablePairsAreAccepted)
{
    const Bytes f128 = Payload(128, 0);
    const Bytes f129 = Payload(129, 0);
    const Bytes f20 = Payload(20, 0x80);
    const Bytes pair = Pair(1, 0, Payload(20, 0), f20);
    const PairRow rows[] = {
        {"128 and 128", Pair(1, 0, f128, f128), 0, {140, 140}},
        {"first 129", Pair(1, 0, f129, f20), RTV_ERR_FAILED, {}},
        {"second 129", Pair(1, 0, f20, f129), RTV_ERR_FAILED, {}},
        {"second frame empty", Pair(1, 0, f20, {}), RTV_ERR_FAILED, {}},
        {"payload shorter than the first frame",
         Bytes(pair.begin(), pair.begin() + 16 + 10), RTV_ERR_FAILED, {}},
        {"first-frame length 0", WithByte(pair, 13, 0), RTV_ERR_FAILED, {}},
        {"no X bit", WithByte(pair, 0, 0x80), RTV_ERR_FAILED, {}},
        {"RFC 3550 block, profile 0", WithByte(WithByte(pair, 12, 0), 13, 0), RTV_ERR_FAILED, {}},
        {"payload type 13, whatever the codec", Pair(1, 0, f20, f20, 0, 0x0D), 0, {32, 32}},
        {"payload type 0", Pair(1, 0, f20, f20, 0, 0x00), RTV_ERR_FAILED, {}},
        {"marker and PT 103", Pair(1, 0, f20, f20, 0, 0xE7), 0, {32, 32}},
        // Decision: the sending side never puts CSRCs into a pair.
        {"CSRC count 1", WithByte(pair, 0, 0x91), RTV_ERR_FAILED, {}},
        {"header only", Bytes(pair.begin(), pair.begin() + 12), RTV_ERR_FAILED, {}},
        {"cut inside the pair word", Bytes(pair.begin(), pair.begin() + 14), RTV_ERR_FAILED, {}},
        {"empty", Bytes(), RTV_ERR_FAILED, {}},
    };
    for (const PairRow& row : rows) {
        fake::Control().ClearReceived();
        EXPECT_EQ(row.result, Receive(row.packet)) << row.name;
        std::vector<size_t> lengths;
        for (const Bytes& delivered : ReceivedBytes()) {
            lengths.push_back(delivered.size());
        }
        EXPECT_EQ(row.deliveredLengths, lengths) << row.name;
    }
}

TEST_F(IncomingPathTest, SplitFramesKeepTheHeaderAndStepSequenceAndTimestampWithWrap)
{
    const Bytes first = Payload(60, 0x00);
    const Bytes second = Payload(62, 0x80);
    Bytes pair = Pair(65535, 4294967000u, first, second, 0x0BB8, 0xE7);
    pair[0] = 0xB0;  // P set too: the header is carried as received
    ASSERT_EQ(0, Receive(pair));
    const std::vector<Bytes> expected = {
        Concat(
            {
                0xA0, 0xE7, 0xFF, 0xFF,  // X cleared, P kept; marker, PT 103; sequence 65535
                0xFF, 0xFF, 0xFE, 0xD8,  // timestamp 4294967000
                0x22, 0x22, 0x22, 0x22,  // SSRC as received
            },
            first),
        Concat(
            {
                0xA0, 0xE7, 0x00, 0x00,  // sequence 65535 + 1 wraps to 0
                0x00, 0x00, 0x00, 0xB8,  // timestamp + 480 wraps to 184
                0x22, 0x22, 0x22, 0x22,  // SSRC as received
            },
            second),
    };
    EXPECT_EQ(expected, ReceivedBytes());
    EXPECT_EQ(72u, expected[0].size());
    EXPECT_EQ(74u, expected[1].size());
}

TEST_F(IncomingPathTest, SilenceDescriptorFramesAreNotHandedOn)
{
    struct Row {
        const char* name;
        int first;
        int second;
        std::vector<Bytes> expected;
    };
    const Bytes sid = Payload(13, 0xA0);
    const Bytes speech = Payload(60, 0x10);
    const Row rows[] = {
        {"SID then speech", 13, 60, {Rtp(100, 8000, speech)}},
        {"speech then SID", 60, 13, {Rtp(100, 8000, speech)}},
        {"two SIDs", 13, 13, {}},
    };
    for (const Row& row : rows) {
        fake::Control().ClearReceived();
        const Bytes packet = Pair(100, 8000, row.first == 13 ? sid : speech,
                                  row.second == 13 ? sid : speech);
        EXPECT_EQ(0, Receive(packet)) << row.name;
        std::vector<Bytes> expected;
        for (Bytes bytes : row.expected) {
            for (int i = 8; i < 12; ++i) {
                bytes[static_cast<size_t>(i)] = 0x22;
            }
            expected.push_back(bytes);
        }
        EXPECT_EQ(expected, ReceivedBytes()) << row.name;
    }
}

TEST_F(IncomingPathTest, PairLevelDoesNotChangeWhatIsDelivered)
{
    ASSERT_EQ(0, Receive(Pair(9, 900, Payload(30, 1), Payload(31, 2), 0x0001)));
    const std::vector<Bytes> low = ReceivedBytes();
    fake::Control().ClearReceived();
    ASSERT_EQ(0, Receive(Pair(9, 900, Payload(30, 1), Payload(31, 2), 0x0CCC)));
    EXPECT_EQ(low, ReceivedBytes());
    EXPECT_EQ(2u, low.size());
}

}  // namespace
}  // namespace packet_test
