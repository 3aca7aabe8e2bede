#include <future>
#include <thread>

#include "unit/packet/PacketPathFixture.h"

namespace packet_test {
namespace {

class OutgoingPathTest : public PacketPathTest {
protected:
    void SinglesMode() { engine->framePairing = 0; }
    int FrameCount() const { return tap->GetFrameCount(); }
};

// What passes the filter and what is dropped, and what happens to the
// stored audio: only payload type 103 of the main channel with the gate
// open goes on (here, in pairing mode, it is held as a first frame).
TEST_F(OutgoingPathTest, FiltersByPayloadTypeGateChannelAndLength)
{
    const int extraChannel = engine->CreateExtraChannel();
    ASSERT_GE(extraChannel, 0);
    ASSERT_NE(kChannel, extraChannel);
    struct Row {
        const char* name;
        Bytes packet;
        bool extraChannel;
        bool gateSet;
        int frameCountAfter;
        int pairCountAfter;
    };
    const Row rows[] = {
        {"PT 0", Rtp(1, 160, Payload(20, 0), 0x00), false, false, 3, 0},
        {"PT 13", Rtp(1, 160, Payload(20, 0), 0x0D), false, false, 3, 0},
        {"PT 104", Rtp(1, 160, Payload(20, 0), 0x68), false, false, 3, 0},
        {"PT 103 with marker", Rtp(1, 160, Payload(20, 0), 0xE7), false, false, 0, 1},
        {"send gate set", Rtp(1, 160, Payload(20, 0)), false, true, 0, 0},
        {"extra channel", Rtp(1, 160, Payload(20, 0)), true, false, 0, 0},
        // Our choice: shorter than the fixed header, dropped like a foreign
        // payload type.
        {"11 bytes", Bytes(), false, false, 3, 0},
    };
    for (const Row& row : rows) {
        Bytes packet = row.packet;
        if (packet.empty()) {
            packet = Rtp(1, 160, {});
            packet.pop_back();
        }
        engine->ResetPairing();
        engine->SetSendBlocked(row.gateSet ? 1 : 0);
        tap->ResetFrames();
        Audio(3, 1000);
        Send(packet, row.extraChannel ? extraChannel : kChannel);
        EXPECT_EQ(row.frameCountAfter, FrameCount()) << row.name;
        EXPECT_EQ(row.pairCountAfter, engine->pairCount) << row.name;
    }
    EXPECT_EQ(0, engine->SendPacket(kChannel, nullptr, 20));
    EXPECT_TRUE(application.Take().empty());
}

TEST_F(OutgoingPathTest, SingleDeliveryReplacesOnlyTheSsrcAndCarriesTheLevel)
{
    SinglesMode();
    const Bytes payload = Payload(160, 0x20);
    Audio(3, 1000);
    Send(Rtp(0x1234, 0x00010000, payload, 0xE7));
    const std::vector<Delivery> sent = application.Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kChannel, sent[0].channel);
    EXPECT_EQ(1095u, sent[0].level);  // sqrt(480 x 1000^2) / 20
    const Bytes expected = Concat(
        {
            0x80, 0xE7, 0x12, 0x34,  // V=2; marker, PT 103; sequence as sent
            0x00, 0x01, 0x00, 0x00,  // timestamp as sent
            0xCA, 0xFE, 0xF0, 0x0D,  // SSRC: the local one
        },
        payload);
    EXPECT_EQ(expected, sent[0].bytes);
    EXPECT_EQ(0, FrameCount());

    // A SID frame (13 payload bytes) has level 0 and discards the audio.
    Audio(3, 1000);
    Send(Rtp(0x1235, 0x00010140, Payload(13, 0x40)));
    const std::vector<Delivery> sid = application.Take();
    ASSERT_EQ(1u, sid.size());
    EXPECT_EQ(0u, sid[0].level);
    EXPECT_EQ(25u, sid[0].bytes.size());
    EXPECT_EQ(0, FrameCount());
}

TEST_F(OutgoingPathTest, PairCarriesBothFramesUnderTheFirstHeaderWithThePairWord)
{
    const Bytes first = Payload(100, 0x00);
    const Bytes second = Payload(120, 0x80);
    Audio(1, 1000);  // level 632
    Send(Rtp(0x0102, 0x00000A00, first));
    EXPECT_TRUE(application.Take().empty());
    Audio(3, 1000);  // level 1095
    Send(Rtp(0x0103, 0x00000BE0, second, 0xE7));

    const std::vector<Delivery> sent = application.Take();
    ASSERT_EQ(1u, sent.size());
    const Bytes expected = Concat(Concat(
                                      {
                                          0x90, 0x67, 0x01, 0x02,  // X set; PT 103; first sequence
                                          0x00, 0x00, 0x0A, 0x00,  // first timestamp
                                          0xCA, 0xFE, 0xF0, 0x0D,  // local SSRC
                                          0x00, 0x64, 0x06, 0xBF,  // first-frame length 100, level 1727
                                      },
                                      first),  // bytes 16..115
                                  second);     // bytes 116..235
    EXPECT_EQ(236u, sent[0].bytes.size());
    EXPECT_EQ(expected, sent[0].bytes);
    EXPECT_EQ(863u, sent[0].level);  // half of 632 + 1095
    EXPECT_EQ(0, engine->pairCount);
    EXPECT_EQ(0, engine->pairSilent);
}

TEST_F(OutgoingPathTest, SilentFirstFrameSendsThePairUnderTheSecondHeader)
{
    const Bytes second = Payload(120, 0x80);
    Audio(3, 1000);
    Send(Rtp(0x0102, 0x00000A00, Payload(13, 0xD0)));  // SID: level 0
    Audio(3, 1000);
    Send(Rtp(0x0103, 0x00000BE0, second, 0xE7));

    const std::vector<Delivery> sent = application.Take();
    ASSERT_EQ(1u, sent.size());
    const Bytes expected = Concat(Concat(
                                      {
                                          0x90, 0xE7, 0x01, 0x03,  // X; the second's marker and sequence
                                          0x00, 0x00, 0x0B, 0xE0,  // the second's timestamp
                                          0xCA, 0xFE, 0xF0, 0x0D,  // local SSRC
                                          0x00, 0x0D, 0x04, 0x47,  // first-frame length 13, level 1095
                                      },
                                      Payload(13, 0xD0)),
                                  second);
    EXPECT_EQ(149u, sent[0].bytes.size());
    EXPECT_EQ(expected, sent[0].bytes);
    EXPECT_EQ(547u, sent[0].level);
}

// A first frame that measured 0 but is not a SID frame (digital silence
// before a word): the pair goes out under the second frame's header moved
// back one frame, so that the receiver's split (first frame at the
// header's numbers, second at +1 and +480) puts the speech frame at its
// own sequence number and timestamp. Marker: the second frame's, or the
// first's when a talk spurt opens with the quiet frame.
TEST_F(OutgoingPathTest, SilentFirstFramePlacesTheSecondAtItsOwnNumbers)
{
    struct Row {
        const char* name;
        uint16_t firstSequence, secondSequence;
        uint32_t firstTimestamp, secondTimestamp;
        uint8_t secondByte1;
        uint8_t firstByte1;
        bool restart;     // StopSend and StartSend while the first frame is held
        Bytes header;     // bytes 0-15 of the pair
    };
    const Row rows[] = {
        {"consecutive frames", 0x0102, 0x0103, 0x00000A00, 0x00000BE0, 0xE7, 0x67, false,
         {
             0x90, 0xE7, 0x01, 0x02,  // X; the second's marker; sequence 0x0103 - 1
             0x00, 0x00, 0x0A, 0x00,  // timestamp 0x0BE0 - 480
             0xCA, 0xFE, 0xF0, 0x0D,  // local SSRC
             0x00, 0x28, 0x04, 0x47,  // first-frame length 40, level 0 + 1095
         }},
        {"second without marker", 0x0102, 0x0103, 0x00000A00, 0x00000BE0, 0x67, 0x67, false,
         {
             0x90, 0x67, 0x01, 0x02,  // X; no marker, as the second frame
             0x00, 0x00, 0x0A, 0x00,
             0xCA, 0xFE, 0xF0, 0x0D,
             0x00, 0x28, 0x04, 0x47,
         }},
        {"talk spurt opened by the quiet frame", 0x0102, 0x0103, 0x00000A00, 0x00000BE0, 0x67, 0xE7, false,
         {
             0x90, 0xE7, 0x01, 0x02,  // X; the first frame's marker kept
             0x00, 0x00, 0x0A, 0x00,
             0xCA, 0xFE, 0xF0, 0x0D,
             0x00, 0x28, 0x04, 0x47,
         }},
        {"sequence and timestamp wrap", 0xFFFF, 0x0000, 0xFFFFFE20, 0x00000000, 0xE7, 0x67, false,
         {
             0x90, 0xE7, 0xFF, 0xFF,  // 0 - 1 wraps to 65535
             0xFF, 0xFF, 0xFE, 0x20,  // 0 - 480 wraps to 4294966816
             0xCA, 0xFE, 0xF0, 0x0D,
             0x00, 0x28, 0x04, 0x47,
         }},
        {"held across StopSend and StartSend", 0x0001, 0x0014, 0x00000000, 0x00002580, 0xE7, 0x67, true,
         {
             0x90, 0xE7, 0x00, 0x13,  // the held frame's own numbers are stale:
             0x00, 0x00, 0x23, 0xA0,  // sequence 20 - 1, timestamp 9600 - 480
             0xCA, 0xFE, 0xF0, 0x0D,
             0x00, 0x28, 0x04, 0x47,
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Audio(3, 0);  // digital silence: level 0
        Send(Rtp(row.firstSequence, row.firstTimestamp, Payload(40, 0x00), row.firstByte1));
        if (row.restart) {
            ASSERT_EQ(RTV_OK, engine->StopSend(kChannel));
            ASSERT_EQ(RTV_OK, engine->StartSend());
        }
        Audio(3, 1000);  // level 1095
        Send(Rtp(row.secondSequence, row.secondTimestamp, Payload(60, 0x80), row.secondByte1));

        const std::vector<Delivery> sent = application.Take();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(Concat(Concat(row.header, Payload(40, 0x00)), Payload(60, 0x80)), sent[0].bytes);
        EXPECT_EQ(547u, sent[0].level);

        // Split again as a receiver does: the speech frame keeps its own
        // numbers, so the next pair's first frame has a place of its own.
        fake::Control().ClearReceived();
        ASSERT_EQ(RTV_OK, Receive(sent[0].bytes));
        const std::vector<Bytes> split = ReceivedBytes();
        ASSERT_EQ(2u, split.size());
        const Bytes own = Rtp(row.secondSequence, row.secondTimestamp, {});
        EXPECT_EQ(Bytes(own.begin() + 2, own.begin() + 8), Bytes(split[1].begin() + 2, split[1].begin() + 8))
            << "the speech frame at its own sequence number and timestamp";
    }
}

TEST_F(OutgoingPathTest, TwoSidFramesSetPairSilentUntilTheNextSpeechFrame)
{
    Send(Rtp(7, 1000, Payload(13, 0x10)));
    Send(Rtp(8, 1480, Payload(13, 0x20)));
    const std::vector<Delivery> sent = application.Take();
    ASSERT_EQ(1u, sent.size());
    const Bytes expected = Concat(Concat(
                                      {
                                          0x90, 0x67, 0x00, 0x08,  // X; under the second header
                                          0x00, 0x00, 0x05, 0xC8,  // timestamp 1480
                                          0xCA, 0xFE, 0xF0, 0x0D,  // local SSRC
                                          0x00, 0x0D, 0x00, 0x00,  // first-frame length 13, level 0
                                      },
                                      Payload(13, 0x10)),
                                  Payload(13, 0x20));
    EXPECT_EQ(42u, sent[0].bytes.size());
    EXPECT_EQ(expected, sent[0].bytes);
    EXPECT_EQ(0u, sent[0].level);
    EXPECT_EQ(1, engine->pairSilent);

    // Further SID frames vanish and leave the stored audio alone.
    Audio(2, 1000);
    Send(Rtp(9, 1960, Payload(13, 0x30)));
    Send(Rtp(10, 2440, Payload(13, 0x40)));
    EXPECT_EQ(2, tap->GetFrameCount());
    EXPECT_EQ(0, engine->pairCount);
    EXPECT_TRUE(application.Take().empty());

    // Speech starts a new pair.
    Send(Rtp(11, 2920, Payload(40, 0x50)));
    EXPECT_EQ(0, engine->pairSilent);
    EXPECT_EQ(1, engine->pairCount);
    Audio(1, 1000);
    Send(Rtp(12, 3400, Payload(40, 0x90)));
    const std::vector<Delivery> pair = application.Take();
    ASSERT_EQ(1u, pair.size());
    EXPECT_EQ(Bytes({0x00, 0x0B}), Bytes(pair[0].bytes.begin() + 2, pair[0].bytes.begin() + 4));
    EXPECT_EQ(Bytes({0x00, 0x28, 0x05, 0xF6}),  // first-frame length 40, level 894 + 632
              Bytes(pair[0].bytes.begin() + 12, pair[0].bytes.begin() + 16));
}

TEST_F(OutgoingPathTest, HeldFirstFrameSurvivesStopAndStartSend)
{
    Audio(1, 1000);
    Send(Rtp(1, 0, Payload(30, 0x00)));
    ASSERT_EQ(RTV_OK, engine->StopSend(kChannel));
    ASSERT_EQ(RTV_OK, engine->StartSend());
    Audio(1, 1000);
    Send(Rtp(2, 480, Payload(30, 0x40)));
    const std::vector<Delivery> sent = application.Take();
    ASSERT_EQ(1u, sent.size());
    const Bytes expected = Concat(Concat(
                                      {
                                          0x90, 0x67, 0x00, 0x01,  // X; first sequence
                                          0x00, 0x00, 0x00, 0x00,  // first timestamp
                                          0xCA, 0xFE, 0xF0, 0x0D,  // local SSRC
                                          0x00, 0x1E, 0x04, 0xF0,  // first-frame length 30, level 632 + 632
                                      },
                                      Payload(30, 0x00)),
                                  Payload(30, 0x40));
    EXPECT_EQ(expected, sent[0].bytes);
}

// Decisions: packets that would not fit the 1024-byte pairing buffer are
// dropped without touching memory past it, and the pairing state is left
// with nothing held, so the next two packets pair normally.
TEST_F(OutgoingPathTest, OversizePacketsAreDroppedAndPairingCarriesOn)
{
    struct Row {
        const char* name;
        int firstPayload;   // -1: no first frame before the probe
        int probePayload;
        bool probeHeld;     // the probe is held as a first frame
        bool pairSent;      // the probe completed a pair
    };
    const Row rows[] = {
        {"first frame of 1024 bytes fits", -1, 1012, true, false},
        {"first frame of 1025 bytes", -1, 1013, false, false},
        {"pair of exactly 1024 bytes", 500, 512, false, true},
        {"second payload one byte too long", 500, 513, false, false},
        {"second frame of 1500 bytes", 20, 1488, false, false},
    };
    for (const Row& row : rows) {
        engine->ResetPairing();
        application.Take();
        if (row.firstPayload >= 0) {
            Send(Rtp(1, 0, Payload(row.firstPayload, 0x01)));
        }
        Audio(1, 1000);
        Send(Rtp(2, 480, Payload(row.probePayload, 0x02)));
        const std::vector<Delivery> sent = application.Take();
        EXPECT_EQ(row.probeHeld ? 1 : 0, engine->pairCount) << row.name;
        EXPECT_EQ(0, tap->GetFrameCount()) << row.name;
        ASSERT_EQ(row.pairSent ? 1u : 0u, sent.size()) << row.name;
        if (row.pairSent) {
            EXPECT_EQ(1028u, sent[0].bytes.size()) << row.name;
        }
        if (!row.probeHeld) {
            // Nothing is left over: the next two packets make one pair.
            Audio(1, 1000);
            Send(Rtp(3, 960, Payload(20, 0x03)));
            Audio(1, 1000);
            Send(Rtp(4, 1440, Payload(20, 0x04)));
            const std::vector<Delivery> next = application.Take();
            ASSERT_EQ(1u, next.size()) << row.name;
            EXPECT_EQ(Concat(Payload(20, 0x03), Payload(20, 0x04)),
                      Bytes(next[0].bytes.begin() + 16, next[0].bytes.end()))
                << row.name;
            EXPECT_EQ(0x03, next[0].bytes[3]) << row.name;
        }
    }
}

// Decision: Init while a first frame is held forgets it, so the next
// packets are not paired with the zeroed buffer.
TEST_F(OutgoingPathTest, InitAgainForgetsAHeldFirstFrame)
{
    Send(Rtp(1, 0, Payload(30, 0x00)));
    ASSERT_EQ(1, engine->pairCount);
    ASSERT_EQ(RTV_OK, engine->Init(&application));
    EXPECT_EQ(0, engine->pairCount);
    EXPECT_EQ(0, engine->pairFirstLength);
    EXPECT_EQ(0, engine->pairLevel);
    EXPECT_EQ(0, engine->pairSilent);
    Audio(1, 1000);
    Send(Rtp(5, 2400, Payload(30, 0x50)));
    Audio(1, 1000);
    Send(Rtp(6, 2880, Payload(30, 0x60)));
    const std::vector<Delivery> sent = application.Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x05, sent[0].bytes[3]);
    EXPECT_EQ(Concat(Payload(30, 0x50), Payload(30, 0x60)),
              Bytes(sent[0].bytes.begin() + 16, sent[0].bytes.end()));
}

// The application's callback runs with the engine lock held: an SSRC set
// from another thread meanwhile waits, and shows only in the next packet.
// After each packet, dropped or sent, the lock is free again.
TEST_F(OutgoingPathTest, CallbackRunsUnderTheEngineLockAndEveryExitReleasesIt)
{
    SinglesMode();
    std::future<int> pending;
    bool setterFinishedInside = false;
    application.SetHook([&] {
        if (pending.valid()) {
            return;
        }
        pending = std::async(std::launch::async, [&] { return engine->SetLocalSSRC(0x0BADBEEFu); });
        // A short grace period only strengthens the check; passing never
        // depends on it.
        setterFinishedInside = pending.wait_for(std::chrono::milliseconds(20)) ==
                               std::future_status::ready;
    });
    Send(Rtp(1, 0, Payload(20, 0)));
    ASSERT_TRUE(pending.valid());
    EXPECT_EQ(RTV_OK, pending.get());
    EXPECT_FALSE(setterFinishedInside);
    application.SetHook(nullptr);
    Send(Rtp(2, 160, Payload(20, 0)));
    const std::vector<Delivery> sent = application.Take();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(Bytes({0xCA, 0xFE, 0xF0, 0x0D}), Bytes(sent[0].bytes.begin() + 8, sent[0].bytes.begin() + 12));
    EXPECT_EQ(Bytes({0x0B, 0xAD, 0xBE, 0xEF}), Bytes(sent[1].bytes.begin() + 8, sent[1].bytes.begin() + 12));

    // Every way out of SendPacket, on the voice engine's thread; then the
    // application's thread must still get the lock.
    engine->framePairing = 1;
    const Bytes exits[] = {Rtp(3, 0, Payload(20, 0), 0x00), Bytes(5, 0x80), Rtp(4, 0, Payload(20, 0)),
                           Rtp(5, 0, Payload(20, 0)), Rtp(6, 0, Payload(2000, 0))};
    for (const Bytes& packet : exits) {
        std::thread sender([&] { Send(packet); });
        sender.join();
        std::future<int> stop = std::async(std::launch::async, [&] { return engine->SetLocalSSRC(1); });
        ASSERT_EQ(std::future_status::ready, stop.wait_for(std::chrono::seconds(10)));
    }
}

TEST_F(OutgoingPathTest, RtcpNeverReachesTheApplication)
{
    const Bytes rtcp = {
        0x80, 0xC8, 0x00, 0x06,  // V=2, sender report, length 6
        0xCA, 0xFE, 0xF0, 0x0D,  // SSRC
    };
    EXPECT_EQ(0, engine->SendRTCPPacket(kChannel, rtcp.data(), static_cast<int>(rtcp.size())));
    EXPECT_TRUE(application.Take().empty());
}

}  // namespace
}  // namespace packet_test
