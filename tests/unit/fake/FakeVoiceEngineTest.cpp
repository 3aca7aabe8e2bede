// The fake's own behaviour where a fault in it would make the library's
// tests pass or fail for the wrong reason.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake/FakeVoiceEngine.h"

namespace {

using Calls = std::vector<std::string>;

class FakeVoiceEngineTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Control().Reset(); }
    void TearDown() override { fake::Control().Reset(); }
};

TEST_F(FakeVoiceEngineTest, QueuedResultsComeFirstThenTheStandingResult) {
    fake::FakeControl& control = fake::Control();
    control.SetResult("VoEBase::StartSend", -1);
    control.QueueResult("VoEBase::StartSend", 7);
    control.QueueResult("VoEBase::StartSend", 0);
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    EXPECT_EQ(7, base->StartSend(1));
    EXPECT_EQ(0, base->StartSend(1));
    EXPECT_EQ(-1, base->StartSend(1));
    EXPECT_EQ(-1, base->StartSend(1));
    EXPECT_EQ(0, base->StopSend(1));  // other methods are not affected
    base->Release();
    webrtc::VoiceEngine::Delete(engine, true);
}

TEST_F(FakeVoiceEngineTest, CallsAfterReleaseOrDeleteAreRecordedAsMisuse) {
    fake::FakeControl& control = fake::Control();
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    webrtc::VoECodec* codec = webrtc::VoECodec::GetInterface(engine);
    EXPECT_EQ(2, control.OutstandingReferences());
    EXPECT_EQ(0, codec->Release());
    EXPECT_EQ(-1, codec->NumOfCodecs());
    EXPECT_TRUE(webrtc::VoiceEngine::Delete(engine, true));
    EXPECT_EQ(nullptr, engine);
    EXPECT_FALSE(control.EngineExists());
    EXPECT_EQ(1, control.OutstandingReferences());  // base was never released
    EXPECT_EQ(-1, base->StopSend(3));
    EXPECT_EQ((Calls{"VoiceEngine::Create()", "VoEBase::GetInterface()", "VoECodec::GetInterface()",
                     "VoECodec::Release()", "USE_AFTER_RELEASE VoECodec::NumOfCodecs()",
                     "VoiceEngine::Delete(1)", "USE_AFTER_DELETE VoEBase::StopSend(3)"}),
              control.Calls());
}

TEST_F(FakeVoiceEngineTest, DeleteWithoutIgnoringReferencesRefusesWhileAnyIsHeld) {
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoENetwork* network = webrtc::VoENetwork::GetInterface(engine);
    EXPECT_FALSE(webrtc::VoiceEngine::Delete(engine, false));
    EXPECT_NE(nullptr, engine);
    network->Release();
    EXPECT_TRUE(webrtc::VoiceEngine::Delete(engine, false));
}

TEST_F(FakeVoiceEngineTest, CodecListCountAndFailingIndexAreScriptedApart) {
    fake::FakeControl& control = fake::Control();
    control.SetNumOfCodecs(-1);
    control.SetGetCodecFailsAt(2);
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoECodec* codec = webrtc::VoECodec::GetInterface(engine);
    webrtc::CodecInst entry{};
    EXPECT_EQ(-1, codec->NumOfCodecs());
    EXPECT_EQ(0, codec->GetCodec(1, entry));
    EXPECT_EQ(8, entry.pltype);
    EXPECT_EQ(-1, codec->GetCodec(2, entry));
    EXPECT_EQ(8, entry.pltype);  // a failing read writes nothing
    EXPECT_EQ(-1, codec->GetCodec(4, entry));  // past the list
    codec->Release();
    webrtc::VoiceEngine::Delete(engine, true);
}

// A transport that calls back into the fake and takes a lock that the test
// thread holds while it calls the fake: the lock order of the library's
// engine lock against the send thread.
class ReenteringTransport : public webrtc::Transport {
public:
    int SendPacket(int, const void*, int len) override {
        fake::Control().Calls();  // would deadlock if the fake held its mutex
        entered = true;
        std::lock_guard<std::mutex> lock(engineLock);
        return len;
    }
    int SendRTCPPacket(int, const void*, int) override { return 0; }
    std::mutex engineLock;
    std::atomic<bool> entered{false};
};

TEST_F(FakeVoiceEngineTest, DeliverPacketCallsTheTransportWithoutHoldingTheFakesMutex) {
    fake::FakeControl& control = fake::Control();
    ReenteringTransport transport;
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoENetwork* network = webrtc::VoENetwork::GetInterface(engine);
    ASSERT_EQ(0, network->RegisterExternalTransport(4, transport));
    const unsigned char packet[12] = {0x80, 103};
    EXPECT_EQ(12, control.DeliverPacket(4, packet, sizeof packet));
    EXPECT_EQ(-1, control.DeliverPacket(5, packet, sizeof packet));

    transport.entered = false;
    std::atomic<int> delivered{0};
    {
        std::unique_lock<std::mutex> held(transport.engineLock);
        std::thread sender([&] { delivered = control.DeliverPacket(4, packet, sizeof packet); });
        // The sender waits for engineLock inside the callback; the fake must
        // still answer this thread.
        while (!transport.entered) std::this_thread::yield();
        network->DeRegisterExternalTransport(4);
        held.unlock();
        sender.join();
    }
    EXPECT_EQ(12, delivered.load());
    EXPECT_EQ(nullptr, control.RegisteredTransport(4));
    network->Release();
    webrtc::VoiceEngine::Delete(engine, true);
}

// Holds the send thread inside its callback until the test lets it go.
class BlockingTransport : public webrtc::Transport {
public:
    int SendPacket(int, const void*, int) override {
        entered = true;
        while (!release) std::this_thread::yield();
        deleteReturnedBeforeCallbackEnded = deleteReturned.load();
        return 0;
    }
    int SendRTCPPacket(int, const void*, int) override { return 0; }
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> deleteReturned{false};
    bool deleteReturnedBeforeCallbackEnded = true;
};

TEST_F(FakeVoiceEngineTest, DeleteReturnsOnlyAfterTheCallbackInFlight) {
    fake::FakeControl& control = fake::Control();
    BlockingTransport transport;
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoENetwork* network = webrtc::VoENetwork::GetInterface(engine);
    ASSERT_EQ(0, network->RegisterExternalTransport(0, transport));
    const unsigned char packet[12] = {0x80, 103};
    std::thread sender([&] { control.DeliverPacket(0, packet, sizeof packet); });
    while (!transport.entered) std::this_thread::yield();

    std::thread deleter([&] {
        network->Release();
        webrtc::VoiceEngine::Delete(engine, true);
        transport.deleteReturned = true;
    });
    while (control.CallsStartingWith("VoiceEngine::Delete").empty()) std::this_thread::yield();
    transport.release = true;
    sender.join();
    deleter.join();
    EXPECT_FALSE(transport.deleteReturnedBeforeCallbackEnded);
    EXPECT_EQ(-1, control.DeliverPacket(0, packet, sizeof packet)) << "nothing is delivered after Delete";
}

}  // namespace
