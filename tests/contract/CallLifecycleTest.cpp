// A whole call through the exported functions and the IVoiceEngine object
// only, as an application drives it, with the fake standing in for the
// voice engine: the voice-engine calls in their order, and packets going
// both ways between the voice engine's thread and the application.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "ExpectedCalls.h"
#include "fake/DropInHarness.h"

namespace {

using namespace contract;
using Bytes = std::vector<unsigned char>;

class CallLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Control().Reset(); }
    void TearDown() override {
        EXPECT_TRUE(fake::Control().CallsStartingWith("USE_AFTER").empty());
        fake::Control().Reset();
    }
    fake::RecordingVoiceTransport transport_;
};

TEST_F(CallLifecycleTest, CallFromCreateToDestroyMakesTheVoiceEngineCallsInOrder) {
    IVoiceEngine* engine = nullptr;
    ASSERT_EQ(1, CreateIVoiceEngine(&transport_, &engine));
    ASSERT_NE(nullptr, engine);
    EXPECT_TRUE(fake::Control().Calls().empty());

    ASSERT_EQ(RTV_OK, engine->Init(0, 0));
    ASSERT_EQ("", fake::FakeNotReachedReason());
    EXPECT_EQ(0, engine->CreateChannel());
    EXPECT_EQ(RTV_OK, engine->StartPlayout(0));
    EXPECT_EQ(RTV_OK, engine->StartSend(0));
    EXPECT_EQ(RTV_OK, engine->StopSend(0));
    EXPECT_EQ(RTV_OK, engine->DeleteChannel(0));
    EXPECT_EQ(RTV_OK, engine->Terminate());
    DestroyIVoiceEngine(engine);

    const Calls stopSend = {"VoEBase::StopPlayout(0)", "VoEBase::StopSend(0)",
                            "VoENetwork::DeRegisterExternalTransport(0)"};
    const Calls expected = Binding() + Calls{"VoEBase::Init()"} + DefaultCodecReads() +
                  // CreateChannel: the channel, then the default codec at 15000 bit/s
                  Calls{"VoEBase::CreateChannel()"} + DefaultCodecReads() +
                  Calls{"VoECodec::SetSendCodec(0,103/15000)",
                        // StartPlayout, StartSend
                        "VoEBase::StartPlayout(0)", "VoENetwork::RegisterExternalTransport(0,transport)",
                        "VoEBase::StartSend(0)", "VoEExternalMedia::RegisterExternalMediaProcessing(0,2,tap)"} +
                  stopSend +
                  // DeleteChannel stops sending again before it deregisters and deletes
                  stopSend +
                  Calls{"VoEExternalMedia::DeRegisterExternalMediaProcessing(0,2)",
                        "VoENetwork::DeRegisterExternalTransport(0)", "VoEBase::DeleteChannel(0)"} +
                  Release();
    EXPECT_EQ(expected, fake::Control().Calls());
    EXPECT_FALSE(fake::Control().EngineExists());
    EXPECT_EQ(0, fake::Control().OutstandingReferences());
}

Bytes Frame(uint16_t sequence, uint32_t timestamp, unsigned char fill, size_t payload) {
    Bytes frame = {
        0x80, 0x67, 0x00, 0x00,  // V=2 | PT=103 | sequence number (below)
        0x00, 0x00, 0x00, 0x00,  // timestamp (below)
        0x01, 0x02, 0x03, 0x04,  // the voice engine's SSRC
    };
    frame[2] = static_cast<unsigned char>(sequence >> 8);
    frame[3] = static_cast<unsigned char>(sequence);
    for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<unsigned char>(timestamp >> (24 - 8 * i));
    frame.insert(frame.end(), payload, fill);
    return frame;
}

TEST_F(CallLifecycleTest, FramesFromTheVoiceEngineThreadReachTheApplicationPairedAndComeBackSplit) {
    IVoiceEngine* engine = nullptr;
    ASSERT_EQ(1, CreateIVoiceEngine(&transport_, &engine));
    ASSERT_EQ(RTV_OK, engine->Init(0, 0));
    ASSERT_EQ("", fake::FakeNotReachedReason());
    ASSERT_EQ(0, engine->CreateChannel());
    ASSERT_EQ(RTV_OK, engine->SetLocalSSRC(0x0A0B0C0Du));
    ASSERT_EQ(RTV_OK, engine->StartPlayout(0));
    ASSERT_EQ(RTV_OK, engine->StartSend(0));

    const Bytes first = Frame(100, 1000, 0x11, 20);
    const Bytes second = Frame(101, 1480, 0x22, 24);
    // The voice engine's capture and send threads: 30 ms of a loud square
    // wave before each encoded frame.
    std::thread voiceEngineThread([&] {
        int16_t block[160];
        for (int i = 0; i < 160; ++i) block[i] = (i / 8) % 2 ? 8000 : -8000;
        for (const Bytes* frame : {&first, &second}) {
            for (int b = 0; b < 3; ++b) fake::Control().DeliverAudio(0, block, 160);
            fake::Control().DeliverPacket(0, frame->data(), static_cast<int>(frame->size()));
        }
    });
    voiceEngineThread.join();

    std::vector<fake::RecordingVoiceTransport::Packet> sent = transport_.Packets();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0, sent[0].channel);
    Bytes expected = {
        0x90, 0x67, 0x00, 0x64,  // V=2, X=1 | PT=103 | first frame's sequence number 100
        0x00, 0x00, 0x03, 0xE8,  // first frame's timestamp 1000
        0x0A, 0x0B, 0x0C, 0x0D,  // local SSRC
        0x00, 0x14, 0x00, 0x00,  // first-frame length 20 | pair level (checked below)
    };
    expected.insert(expected.end(), first.begin() + 12, first.end());
    expected.insert(expected.end(), second.begin() + 12, second.end());
    ASSERT_EQ(expected.size(), sent[0].bytes.size());
    Bytes packet = sent[0].bytes;
    const unsigned pairLevel = packet[14] * 256u + packet[15];
    EXPECT_GT(sent[0].level, 0) << "audio was captured before both frames";
    EXPECT_EQ(pairLevel / 2, sent[0].level) << "the application gets half the pair's level";
    packet[14] = packet[15] = 0;
    EXPECT_EQ(expected, packet);

    // The application hands the pair back as if it came from the other end.
    fake::Control().ClearCalls();
    EXPECT_EQ(RTV_OK, engine->ReceivePacket(0, sent[0].bytes.data(), static_cast<int>(sent[0].bytes.size())));
    EXPECT_EQ((Calls{"VoENetwork::ReceivedRTPPacket(0,32)", "VoENetwork::ReceivedRTPPacket(0,36)"}),
              fake::Control().Calls());
    std::vector<fake::ReceivedPacket> received = fake::Control().Received();
    ASSERT_EQ(2u, received.size());
    // Each frame as sent, under the local SSRC; the second one numbered and
    // timed after the first.
    Bytes firstBack = first, secondBack = Frame(101, 1480, 0x22, 24);
    for (Bytes* frame : {&firstBack, &secondBack}) {
        (*frame)[8] = 0x0A, (*frame)[9] = 0x0B, (*frame)[10] = 0x0C, (*frame)[11] = 0x0D;
    }
    EXPECT_EQ(firstBack, received[0].bytes);
    EXPECT_EQ(secondBack, received[1].bytes);

    DestroyIVoiceEngine(engine);
    EXPECT_FALSE(fake::Control().EngineExists());
}

TEST_F(CallLifecycleTest, InitWithoutAVoiceEngineFailsAndTheNextInitBindsAgain) {
    IVoiceEngine* engine = nullptr;
    ASSERT_EQ(1, CreateIVoiceEngine(&transport_, &engine));
    fake::Control().SetCreateFails(true);
    EXPECT_EQ(RTV_ERR_FAILED, engine->Init(0, 0));
    EXPECT_EQ(Calls{"VoiceEngine::Create()"}, fake::Control().Calls());
    // No engine: forwarding operations answer for themselves.
    EXPECT_EQ(RTV_ERR_FAILED, engine->CreateChannel());
    EXPECT_EQ(0, engine->GetAgcStatus());

    fake::Control().SetCreateFails(false);
    fake::Control().ClearCalls();
    EXPECT_EQ(RTV_OK, engine->Init(0, 0));
    EXPECT_EQ(Binding() + Calls{"VoEBase::Init()"} + DefaultCodecReads(), fake::Control().Calls());
    DestroyIVoiceEngine(engine);
}

TEST_F(CallLifecycleTest, FacadeCreatedWithoutTransportKeepsItsEngineButNeverStartsIt) {
    IVoiceEngine* engine = nullptr;
    ASSERT_EQ(1, CreateIVoiceEngine(nullptr, &engine));
    EXPECT_EQ(RTV_ERR_NO_TRANSPORT, engine->Init(0, 0));
    EXPECT_EQ(RTV_ERR_NO_TRANSPORT, engine->Init(0, 0));
    EXPECT_EQ(Binding(), fake::Control().Calls()) << "one engine, bound once, never initialised";
    fake::Control().ClearCalls();
    DestroyIVoiceEngine(engine);
    EXPECT_EQ(Release(), fake::Control().Calls());
}

}  // namespace
