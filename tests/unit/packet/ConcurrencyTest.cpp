#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "unit/packet/PacketPathFixture.h"

namespace packet_test {
namespace {

// Packet k of the send thread: its number in the first two payload bytes,
// then a pattern of its own, 20 + k % 50 bytes in all.
Bytes Numbered(int k)
{
    const int length = 20 + k % 50;
    return Concat({static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)},
                  Payload(length - 2, static_cast<uint8_t>(k * 7)));
}

// The packet number whose whole payload is bytes, or -1.
int NumberOf(const Bytes& bytes)
{
    if (bytes.size() < 2) {
        return -1;
    }
    const int k = (bytes[0] << 8) | bytes[1];
    return Numbered(k) == bytes ? k : -1;
}

class ConcurrencyTest : public PacketPathTest {};

// The voice engine's send and capture threads run while the application
// stops and starts sending, changes the SSRC and flips the send gate. Every
// pair the application receives is whole: two complete frames of the
// stream in order, the pair word matching them, an SSRC that was set.
TEST_F(ConcurrencyTest, PacketsStayWholeWhileTheApplicationChangesSending)
{
    const uint32_t ssrcs[] = {kLocalSSRC, 0x01010101u, 0x02020202u, 0x03030303u};
    const int kChanges = 2000;
    const int kPackets = 3000;
    const int kTailPackets = 200;  // sent after the changes, with sending on
    std::atomic<bool> go(false);
    std::atomic<bool> changing(true);
    std::atomic<bool> sending(true);

    std::thread sender([&] {
        while (!go) {
            std::this_thread::yield();
        }
        // kPackets while the application may be changing things, then,
        // once it has finished, a tail that must get through.
        for (int k = 0; k < kPackets + kTailPackets; ++k) {
            while (k == kPackets && changing) {
                std::this_thread::yield();
            }
            const Bytes packet = Rtp(static_cast<uint16_t>(k), 480u * k, Numbered(k));
            fake::Control().DeliverPacket(kChannel, packet.data(), static_cast<int>(packet.size()));
        }
        sending = false;
    });
    std::thread capture([&] {
        std::vector<int16_t> block(CKovoWebRtc_media_process::kFrameSamples, 1000);
        while (sending) {
            fake::Control().DeliverAudio(kChannel, block.data(), static_cast<int>(block.size()));
        }
    });
    go = true;
    for (int j = 0; j < kChanges; ++j) {
        switch (j % 4) {
        case 0:
            engine->StopSend(kChannel);
            break;
        case 1:
            engine->StartSend();
            break;
        case 2:
            engine->SetLocalSSRC(ssrcs[j % 3 + 1]);
            break;
        default:
            engine->SetSendBlocked(j % 8 == 3 ? 1 : 0);
            break;
        }
    }
    changing = false;  // the last change opened the gate with sending on
    sender.join();
    capture.join();

    // No lock is left held: another thread gets it at once.
    std::future<int> ssrc = std::async(std::launch::async, [&] { return engine->SetLocalSSRC(7); });
    ASSERT_EQ(std::future_status::ready, ssrc.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(RTV_OK, engine->StopSend(kChannel));

    const std::set<uint32_t> setSSRCs(std::begin(ssrcs), std::end(ssrcs));
    const std::vector<Delivery> sent = application.Take();
    EXPECT_GE(sent.size(), static_cast<size_t>(kTailPackets / 2 - 1));
    for (const Delivery& delivery : sent) {
        const Bytes& bytes = delivery.bytes;
        ASSERT_GE(bytes.size(), 16u + 2 * 20u);
        EXPECT_EQ(0x90, bytes[0]);
        EXPECT_EQ(0x67, bytes[1]);
        const uint32_t ssrc = (uint32_t(bytes[8]) << 24) | (bytes[9] << 16) | (bytes[10] << 8) | bytes[11];
        EXPECT_EQ(1u, setSSRCs.count(ssrc)) << std::hex << ssrc;
        const size_t firstLength = (bytes[12] << 8) | bytes[13];
        const unsigned pairLevel = (bytes[14] << 8) | bytes[15];
        EXPECT_EQ(pairLevel / 2, delivery.level);
        ASSERT_LT(16 + firstLength, bytes.size());
        const int first = NumberOf(Bytes(bytes.begin() + 16, bytes.begin() + 16 + firstLength));
        const int second = NumberOf(Bytes(bytes.begin() + 16 + firstLength, bytes.end()));
        EXPECT_GE(first, 0);
        EXPECT_GT(second, first);
    }
}

}  // namespace
}  // namespace packet_test
