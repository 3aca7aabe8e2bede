// Start-up, channels, streams, gates and the local SSRC.
#include <atomic>
#include <thread>

#include "platform/SleepMs.h"
#include "unit/engine/EngineFixture.h"

namespace {

using StreamsTest = EngineTest;

TEST_F(StreamsTest, InitWithoutTransportChangesNothing) {
    EXPECT_EQ(engine->Init(nullptr), RTV_ERR_NO_TRANSPORT);
    EXPECT_EQ(engine->transport, nullptr);
    EXPECT_EQ(engine->pairBuffer, nullptr);
    EXPECT_TRUE(CallsMade().empty());

    Start();
    EXPECT_EQ(engine->Init(nullptr), RTV_ERR_NO_TRANSPORT);
    EXPECT_EQ(engine->transport, &application);
}

TEST_F(StreamsTest, InitStartsTheVoiceEngineSelectsTheCodecAndEmptiesTheTap) {
    FeedTap(0, 100);
    FeedTap(0, 100);
    ASSERT_EQ(tap->GetFrameCount(), 2);

    EXPECT_EQ(engine->Init(&application), RTV_OK);
    Calls calls = CallsMade();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "VoEBase::Init()");
    EXPECT_EQ(calls[1], "VoECodec::NumOfCodecs()");
    EXPECT_EQ(engine->transport, &application);
    EXPECT_EQ(tap->GetFrameCount(), 0);
    ASSERT_NE(engine->pairBuffer, nullptr);
    const uint8_t zeros[CKovoWebRtcEngine::kPairBufferSize] = {};
    EXPECT_EQ(memcmp(engine->pairBuffer.get(), zeros, sizeof(zeros)), 0);
}

// Init never looks at the main channel, the gates or the SSRC.
TEST_F(StreamsTest, InitAgainKeepsTheBufferZeroesItAndStartsAgain) {
    StartWithChannel(3);
    engine->SetLocalSSRC(0x11223344);
    engine->SetSendBlocked(0);
    uint8_t* buffer = engine->pairBuffer.get();
    memset(buffer, 0xAB, CKovoWebRtcEngine::kPairBufferSize);

    EXPECT_EQ(engine->Init(&application), RTV_OK);
    EXPECT_EQ(engine->pairBuffer.get(), buffer);
    const uint8_t zeros[CKovoWebRtcEngine::kPairBufferSize] = {};
    EXPECT_EQ(memcmp(buffer, zeros, sizeof(zeros)), 0);
    EXPECT_EQ(fake::Control().CallsStartingWith("VoEBase::"), Calls{"VoEBase::Init()"});
    EXPECT_EQ(engine->codec.rate, 10000);  // default selected again
    EXPECT_EQ(engine->GetMainChannel(), 3);
    EXPECT_EQ(engine->GetSendBlocked(), 0);
    EXPECT_EQ(engine->localSSRC, 0x11223344u);
}

// A first frame held from before must not be paired with zeroed bytes.
TEST_F(StreamsTest, InitForgetsAHeldFirstFrame) {
    Start();
    engine->pairCount = 1;
    engine->pairFirstLength = 50;
    engine->pairLevel = 900;
    engine->pairSilent = 1;
    EXPECT_EQ(engine->Init(&application), RTV_OK);
    EXPECT_EQ(engine->pairCount, 0);
    EXPECT_EQ(engine->pairFirstLength, 0);
    EXPECT_EQ(engine->pairLevel, 0);
    EXPECT_EQ(engine->pairSilent, 0);
}

TEST_F(StreamsTest, InitFailures) {
    struct Row {
        const char* name;
        int baseInit;
        int codecFailsAt;
        int result;
    };
    const Row rows[] = {
        {"voice engine refuses", -1, -1, -1},
        {"voice engine refuses with its own code", 8088, -1, 8088},
        {"codec list unreadable", 0, 1, RTV_ERR_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FeedTap(0, 100);
        const int frames = tap->GetFrameCount();
        fake::Control().SetResult("VoEBase::Init", row.baseInit);
        fake::Control().SetGetCodecFailsAt(row.codecFailsAt);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->Init(&application), row.result);
        EXPECT_EQ(engine->transport, &application);  // stored before the failure
        EXPECT_EQ(tap->GetFrameCount(), frames);     // tap untouched
        if (row.baseInit != 0) {
            EXPECT_EQ(CallsMade(), Calls{"VoEBase::Init()"});  // no codec selected
        }
    }
}

TEST_F(StreamsTest, CreateChannelGivesTheDefaultCodecAt15000) {
    Start();
    fake::Control().SetNextChannel(4);
    EXPECT_EQ(engine->CreateChannel(), 4);
    Calls calls = CallsMade();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "VoEBase::CreateChannel()");
    EXPECT_EQ(calls.back(), "VoECodec::SetSendCodec(4,103/15000)");
    EXPECT_EQ(engine->GetMainChannel(), 4);
    // Nothing is registered before StartSend.
    EXPECT_EQ(fake::Control().RegisteredTransport(4), nullptr);
    EXPECT_EQ(fake::Control().RegisteredTap(4), nullptr);
}

TEST_F(StreamsTest, CreateChannelFailures) {
    Start();
    fake::Control().SetResult("VoEBase::CreateChannel", -1);
    EXPECT_EQ(engine->CreateChannel(), -1);
    EXPECT_EQ(CallsMade(), Calls{"VoEBase::CreateChannel()"});
    EXPECT_EQ(engine->GetMainChannel(), -1);
    fake::Control().ClearCalls();
    EXPECT_EQ(engine->StartSend(), RTV_ERR_NO_CHANNEL);
    EXPECT_TRUE(CallsMade().empty());

    // A refused send codec keeps the channel as the main channel.
    fake::Control().SetResult("VoEBase::CreateChannel", 0);
    fake::Control().SetNextChannel(2);
    fake::Control().SetResult("VoECodec::SetSendCodec", -1);
    EXPECT_EQ(engine->CreateChannel(), RTV_ERR_STREAM);
    EXPECT_EQ(engine->GetMainChannel(), 2);
    EXPECT_EQ(engine->codec.rate, 15000);
}

TEST_F(StreamsTest, SecondCreateChannelReplacesTheMainChannel) {
    Start();
    fake::Control().SetNextChannel(1);
    ASSERT_EQ(engine->CreateChannel(), 1);
    ASSERT_EQ(engine->CreateChannel(), 2);
    fake::Control().ClearCalls();
    EXPECT_EQ(engine->DeleteChannel(2), RTV_OK);
    EXPECT_EQ(fake::Control().CallsStartingWith("VoEBase::DeleteChannel"),
              Calls{"VoEBase::DeleteChannel(2)"});
}

TEST_F(StreamsTest, ExtraChannelIsConnectedButNotRemembered) {
    StartWithChannel(3);
    EXPECT_EQ(engine->CreateExtraChannel(), 4);
    EXPECT_EQ(CallsMade(), (Calls{"VoEBase::CreateChannel()",
                                  "VoENetwork::RegisterExternalTransport(4,transport)"}));
    EXPECT_EQ(fake::Control().RegisteredTransport(4), static_cast<webrtc::Transport*>(engine.get()));
    EXPECT_EQ(engine->GetMainChannel(), 3);

    fake::Control().ClearCalls();
    fake::Control().SetResult("VoEBase::CreateChannel", -5);
    EXPECT_EQ(engine->CreateExtraChannel(), -5);
    EXPECT_EQ(CallsMade(), Calls{"VoEBase::CreateChannel()"});
}

// The argument only names the channel whose registrations are dropped.
TEST_F(StreamsTest, DeleteChannelStopsAndDeletesTheMainChannel) {
    StartWithChannel(3);
    EXPECT_EQ(engine->DeleteChannel(7), RTV_OK);
    EXPECT_EQ(CallsMade(), (Calls{
                               "VoEBase::StopPlayout(3)",
                               "VoEBase::StopSend(3)",
                               "VoENetwork::DeRegisterExternalTransport(3)",
                               "VoEExternalMedia::DeRegisterExternalMediaProcessing(7,2)",
                               "VoENetwork::DeRegisterExternalTransport(7)",
                               "VoEBase::DeleteChannel(3)",
                           }));
    EXPECT_EQ(engine->GetMainChannel(), -1);

    fake::Control().ClearCalls();
    EXPECT_EQ(engine->DeleteChannel(3), RTV_ERR_FAILED);
    EXPECT_TRUE(CallsMade().empty());
}

TEST_F(StreamsTest, RefusedDeletionKeepsTheMainChannel) {
    StartWithChannel(3);
    fake::Control().SetResult("VoEBase::DeleteChannel", -1);
    EXPECT_EQ(engine->DeleteChannel(3), RTV_ERR_FAILED);
    EXPECT_EQ(engine->GetMainChannel(), 3);
    EXPECT_EQ(engine->GetSendBlocked(), 1);
}

TEST_F(StreamsTest, DeleteExtraChannel) {
    struct Row {
        const char* name;
        int channel;
        int deleteResult;
        int result;
        Calls calls;
    };
    const Row rows[] = {
        {"negative", -1, 0, RTV_ERR_FAILED, {}},
        {"deleted", 4, 0, RTV_OK,
         {"VoEBase::StopPlayout(4)", "VoENetwork::DeRegisterExternalTransport(4)",
          "VoEBase::DeleteChannel(4)"}},
        {"refused", 4, -1, RTV_ERR_FAILED,
         {"VoEBase::StopPlayout(4)", "VoENetwork::DeRegisterExternalTransport(4)",
          "VoEBase::DeleteChannel(4)"}},
        // The voice engine loses the main channel, the engine keeps its number.
        {"the main channel", 3, 0, RTV_OK,
         {"VoEBase::StopPlayout(3)", "VoENetwork::DeRegisterExternalTransport(3)",
          "VoEBase::DeleteChannel(3)"}},
    };
    StartWithChannel(3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Control().SetResult("VoEBase::DeleteChannel", row.deleteResult);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->DeleteExtraChannel(row.channel), row.result);
        EXPECT_EQ(CallsMade(), row.calls);
        EXPECT_EQ(engine->GetMainChannel(), 3);
    }
}

TEST_F(StreamsTest, StartSendConnectsTheMainChannelAndOpensTheGate) {
    StartWithChannel(3);
    FeedTap(3, 100);
    EXPECT_EQ(engine->StartSend(), RTV_OK);
    EXPECT_EQ(CallsMade(), (Calls{"VoENetwork::RegisterExternalTransport(3,transport)",
                                  "VoEBase::StartSend(3)",
                                  "VoEExternalMedia::RegisterExternalMediaProcessing(3,2,tap)"}));
    EXPECT_EQ(fake::Control().RegisteredTransport(3), static_cast<webrtc::Transport*>(engine.get()));
    EXPECT_EQ(fake::Control().RegisteredTap(3), static_cast<webrtc::VoEMediaProcess*>(tap));
    EXPECT_EQ(engine->GetSendBlocked(), 0);
    EXPECT_EQ(tap->GetFrameCount(), 0);
}

TEST_F(StreamsTest, StartSendRightAfterInitWorksOnChannel0) {
    Start();
    EXPECT_EQ(engine->StartSend(), RTV_OK);
    EXPECT_EQ(CallsMade().front(), "VoENetwork::RegisterExternalTransport(0,transport)");
}

TEST_F(StreamsTest, StartSendFailures) {
    struct Row {
        const char* name;
        const char* failing;
        Calls calls;
        int framesLeft;
    };
    const Row rows[] = {
        {"transport refused", "VoENetwork::RegisterExternalTransport",
         {"VoENetwork::RegisterExternalTransport(3,transport)", "VoEBase::StopPlayout(3)"}, 1},
        {"send refused", "VoEBase::StartSend",
         {"VoENetwork::RegisterExternalTransport(3,transport)", "VoEBase::StartSend(3)",
          "VoEBase::StopPlayout(3)", "VoEBase::StopSend(3)"},
         0},
        // The voice engine goes on sending behind the closed gate.
        {"tap refused", "VoEExternalMedia::RegisterExternalMediaProcessing",
         {"VoENetwork::RegisterExternalTransport(3,transport)", "VoEBase::StartSend(3)",
          "VoEExternalMedia::RegisterExternalMediaProcessing(3,2,tap)"},
         0},
    };
    StartWithChannel(3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tap->ResetFrames();
        FeedTap(3, 100);
        fake::Control().QueueResult(row.failing, -1);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->StartSend(), RTV_ERR_STREAM);
        EXPECT_EQ(CallsMade(), row.calls);
        EXPECT_EQ(engine->GetSendBlocked(), 1);
        EXPECT_EQ(tap->GetFrameCount(), row.framesLeft);
    }
}

TEST_F(StreamsTest, StartSendWithoutMainChannelCallsNothing) {
    StartWithChannel(3);
    ASSERT_EQ(engine->DeleteChannel(3), RTV_OK);
    fake::Control().ClearCalls();
    EXPECT_EQ(engine->StartSend(), RTV_ERR_NO_CHANNEL);
    EXPECT_TRUE(CallsMade().empty());
}

// Playout works on its argument; the receive gate opens on success only.
TEST_F(StreamsTest, StartPlayout) {
    struct Row {
        const char* name;
        int channel;
        int startResult;
        int result;
        Calls calls;
        int receiveBlocked;
    };
    const Row rows[] = {
        {"negative", -1, 0, RTV_ERR_NO_CHANNEL, {}, 1},
        {"refused", 5, -1, RTV_ERR_STREAM, {"VoEBase::StartPlayout(5)", "VoEBase::StopPlayout(5)"}, 1},
        {"started", 5, 0, RTV_OK, {"VoEBase::StartPlayout(5)"}, 0},
    };
    StartWithChannel(3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Control().SetResult("VoEBase::StartPlayout", row.startResult);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->StartPlayout(row.channel), row.result);
        EXPECT_EQ(CallsMade(), row.calls);
        EXPECT_EQ(engine->GetReceiveBlocked(), row.receiveBlocked);
    }
}

TEST_F(StreamsTest, StopSend) {
    struct Row {
        const char* name;
        int channel;
        int stopResult;
        int result;
        Calls calls;
        int sendBlocked;
    };
    const Row rows[] = {
        {"negative", -1, 0, RTV_OK, {}, 0},
        // Stops playout too, and drops the main channel's transport.
        {"another channel", 5, 0, RTV_OK,
         {"VoEBase::StopPlayout(5)", "VoEBase::StopSend(5)",
          "VoENetwork::DeRegisterExternalTransport(3)"},
         1},
        {"refused: a second stop", 3, -1, RTV_ERR_STREAM,
         {"VoEBase::StopPlayout(3)", "VoEBase::StopSend(3)", "VoEBase::StopSend(3)"}, 0},
    };
    StartWithChannel(3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->SetSendBlocked(0);
        fake::Control().SetResult("VoEBase::StopSend", row.stopResult);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->StopSend(row.channel), row.result);
        EXPECT_EQ(CallsMade(), row.calls);
        EXPECT_EQ(engine->GetSendBlocked(), row.sendBlocked);
    }
}

TEST_F(StreamsTest, StopPlayoutLeavesTheReceiveGateOpen) {
    struct Row {
        const char* name;
        int channel;
        int stopResult;
        int result;
        Calls calls;
    };
    const Row rows[] = {
        {"negative", -1, 0, RTV_OK, {}},
        {"stopped", 4, 0, RTV_OK, {"VoEBase::StopPlayout(4)"}},
        {"refused: a second stop", 4, -1, RTV_ERR_STREAM,
         {"VoEBase::StopPlayout(4)", "VoEBase::StopPlayout(4)"}},
    };
    StartWithChannel(3);
    ASSERT_EQ(engine->StartPlayout(3), RTV_OK);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Control().SetResult("VoEBase::StopPlayout", row.stopResult);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->StopPlayout(row.channel), row.result);
        EXPECT_EQ(CallsMade(), row.calls);
        EXPECT_EQ(engine->GetReceiveBlocked(), 0);
    }
}

// With the voice engine released (teardown), the stream operations answer
// without touching it.
TEST_F(StreamsTest, AfterTheReleaseNothingReachesTheVoiceEngine) {
    StartWithChannel(3);
    engine->ReleaseVoiceEngine();
    fake::Control().ClearCalls();
    EXPECT_EQ(engine->StopSend(3), RTV_OK);
    EXPECT_EQ(engine->StopPlayout(3), RTV_OK);
    EXPECT_EQ(engine->DeleteExtraChannel(3), RTV_OK);
    EXPECT_EQ(engine->DeleteChannel(3), RTV_OK);
    EXPECT_TRUE(CallsMade().empty());
}

TEST_F(StreamsTest, GatesSsrcAndReservedStoreWithoutCalls) {
    Start();
    EXPECT_EQ(engine->SetSendBlocked(0), RTV_OK);  // open without sending
    EXPECT_EQ(engine->GetSendBlocked(), 0);
    EXPECT_EQ(engine->SetSendBlocked(7), RTV_OK);
    EXPECT_EQ(engine->GetSendBlocked(), 7);
    EXPECT_EQ(engine->SetReceiveBlocked(0), RTV_OK);
    EXPECT_EQ(engine->GetReceiveBlocked(), 0);
    EXPECT_EQ(engine->SetLocalSSRC(0xDEADBEEF), RTV_OK);
    EXPECT_EQ(engine->localSSRC, 0xDEADBEEFu);
    engine->SetFramePairing(0);
    EXPECT_EQ(engine->framePairing, 0);
    EXPECT_EQ(engine->Reserved50(1, 2), RTV_OK);
    EXPECT_EQ(engine->Reserved51(-1, 9), RTV_OK);
    EXPECT_TRUE(CallsMade().empty());
}

// StopSend, SetLocalSSRC and Init's reset of the pairing state wait while
// another thread (the send path) holds the engine lock.
TEST_F(StreamsTest, OperationsThatTakeTheEngineLock) {
    struct Row {
        const char* name;
        void (*operation)(CKovoWebRtcEngine&);
    };
    const Row rows[] = {
        {"StopSend", [](CKovoWebRtcEngine& e) { e.StopSend(3); }},
        {"SetLocalSSRC", [](CKovoWebRtcEngine& e) { e.SetLocalSSRC(9); }},
        {"Init", [](CKovoWebRtcEngine& e) { e.Init(e.*(&EngineProbe::transport)); }},
    };
    StartWithChannel(3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<bool> finished(false);
        std::thread caller;
        {
            CCriticalSectionScope held(engine->lock);
            caller = std::thread([&] {
                row.operation(*engine);
                finished = true;
            });
            SleepMs(20);
            EXPECT_FALSE(finished.load());
        }
        caller.join();
        EXPECT_TRUE(finished.load());
    }
}

}  // namespace
