#include "unit/packet/PacketPathFixture.h"

namespace packet_test {
namespace {

class RoundTripTest : public PacketPathTest,
                      public ::testing::WithParamInterface<int> {};

// A stream from the voice engine goes out through SendPacket, whatever the
// application was handed comes back through ReceivePacket, and what the
// voice engine then receives is compared with the stream byte for byte.
// With pairing on, SID frames are not handed back (the rules drop them) and
// every speech frame keeps its sequence number and timestamp, since each
// has audio behind it and the stream steps its timestamps by 480; only the
// SSRC differs, the local one replacing the voice engine's.
TEST_P(RoundTripTest, ReceiverGetsBackWhatTheVoiceEngineSent)
{
    const int pairing = GetParam();
    engine->framePairing = pairing;
    // Payload lengths; 13 is a SID frame. Pairs in pairing mode: (40,57),
    // (SID,90), (128,1), (70,SID), (SID,SID), two SIDs dropped unseen,
    // (33,44), (100,SID), (64,64).
    const int lengths[] = {40, 57, 13, 90, 128, 1, 70, 13, 13, 13, 13, 33, 44, 100, 13, 64, 64};
    std::vector<Bytes> stream;
    std::vector<Bytes> expected;
    uint16_t sequenceNumber = 65530;  // wraps on the way
    uint32_t timestamp = 4294966000u;
    for (size_t i = 0; i < sizeof(lengths) / sizeof(lengths[0]); ++i) {
        Bytes packet = Rtp(sequenceNumber++, timestamp, Payload(lengths[i], static_cast<uint8_t>(i * 16)));
        timestamp += 480;
        stream.push_back(packet);
        if (lengths[i] != 13 || !pairing) {
            packet[8] = 0xCA;
            packet[9] = 0xFE;
            packet[10] = 0xF0;
            packet[11] = 0x0D;
            expected.push_back(packet);
        }
    }

    for (size_t i = 0; i < stream.size(); ++i) {
        if (lengths[i] != 13) {
            Audio(1, static_cast<int16_t>(300 + 50 * i));
        }
        Send(stream[i]);
    }
    const std::vector<Delivery> sent = application.Take();
    EXPECT_EQ(pairing ? 8u : stream.size(), sent.size());
    for (const Delivery& delivery : sent) {
        EXPECT_EQ(0, Receive(delivery.bytes));
    }
    EXPECT_EQ(expected, ReceivedBytes());
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTripTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? "Pairing" : "Single";
                         });

}  // namespace
}  // namespace packet_test
