// Binding an engine to the voice engine, releasing it, and the life of the
// engine and the tap through CreateEngine/DestroyEngine.
#include <algorithm>

#include "engine/EngineFactory.h"
#include "unit/engine/EngineFixture.h"

namespace {

const Calls kBindCalls = {
    "VoiceEngine::Create()",          "VoEBase::GetInterface()",
    "VoEAudioProcessing::GetInterface()", "VoECodec::GetInterface()",
    "VoEExternalMedia::GetInterface()", "VoEFile::GetInterface()",
    "VoEHardware::GetInterface()",    "VoENetwork::GetInterface()",
    "VoEVolumeControl::GetInterface()",
};

const Calls kReleaseCalls = {
    "VoEBase::Release()",          "VoEAudioProcessing::Release()", "VoECodec::Release()",
    "VoEExternalMedia::Release()", "VoEFile::Release()",            "VoEHardware::Release()",
    "VoENetwork::Release()",       "VoEVolumeControl::Release()",   "VoiceEngine::Delete(1)",
};

// The calls recorded after the voice engine was deleted.
Calls CallsAfterDelete() {
    Calls calls = fake::Control().Calls();
    auto deleted = std::find(calls.begin(), calls.end(), "VoiceEngine::Delete(1)");
    EXPECT_NE(deleted, calls.end());
    if (deleted == calls.end()) return calls;
    return Calls(deleted + 1, calls.end());
}

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Control().Reset(); }
};

TEST_F(BindingTest, BindObtainsTheEightInterfacesInOrderOnce) {
    EngineProbe engine;
    EXPECT_EQ(engine.BindVoiceEngine(), RTV_OK);
    EXPECT_EQ(fake::Control().Calls(), kBindCalls);
    webrtc::VoiceEngine* bound = engine.voiceEngine;

    fake::Control().ClearCalls();
    EXPECT_EQ(engine.BindVoiceEngine(), RTV_OK);
    EXPECT_TRUE(fake::Control().Calls().empty());
    EXPECT_EQ(engine.voiceEngine, bound);
    engine.ReleaseVoiceEngine();
}

TEST_F(BindingTest, BindWithoutVoiceEngineFailsAndKeepsNothing) {
    fake::Control().SetCreateFails(true);
    EngineProbe engine;
    EXPECT_EQ(engine.BindVoiceEngine(), RTV_ERR_STREAM);
    EXPECT_EQ(fake::Control().Calls(), Calls{"VoiceEngine::Create()"});
    EXPECT_EQ(engine.voiceEngine, nullptr);
    EXPECT_EQ(engine.voeBase, nullptr);
}

TEST_F(BindingTest, ReleaseGivesBackEveryInterfaceThenDeletesOnlyOnce) {
    EngineProbe engine;
    ASSERT_EQ(engine.BindVoiceEngine(), RTV_OK);
    fake::Control().ClearCalls();

    EXPECT_EQ(engine.ReleaseVoiceEngine(), RTV_OK);
    EXPECT_EQ(fake::Control().Calls(), kReleaseCalls);
    EXPECT_EQ(engine.voiceEngine, nullptr);
    EXPECT_EQ(engine.voeBase, nullptr);
    EXPECT_EQ(engine.voeVolumeControl, nullptr);
    EXPECT_FALSE(fake::Control().EngineExists());
    EXPECT_EQ(fake::Control().OutstandingReferences(), 0);

    fake::Control().ClearCalls();
    EXPECT_EQ(engine.ReleaseVoiceEngine(), RTV_OK);
    EXPECT_TRUE(fake::Control().Calls().empty());

    // A released engine can be bound again.
    EXPECT_EQ(engine.BindVoiceEngine(), RTV_OK);
    EXPECT_EQ(fake::Control().Calls(), kBindCalls);
    engine.ReleaseVoiceEngine();
}

TEST_F(BindingTest, ReleaseOfAnUnboundEngineCallsNothing) {
    EngineProbe engine;
    EXPECT_EQ(engine.ReleaseVoiceEngine(), RTV_OK);
    EXPECT_TRUE(fake::Control().Calls().empty());
}

TEST_F(BindingTest, ConstructionSetsTheInitialState) {
    EngineProbe engine;
    EXPECT_EQ(engine.GetMainChannel(), 0);
    EXPECT_EQ(engine.GetSendBlocked(), 1);
    EXPECT_EQ(engine.GetReceiveBlocked(), 1);
    EXPECT_EQ(engine.framePairing, 1);
    EXPECT_EQ(engine.sidLength, 0);
    EXPECT_EQ(engine.localSSRC, 0u);
    EXPECT_EQ(engine.transport, nullptr);
    EXPECT_EQ(engine.pairBuffer, nullptr);
    EXPECT_TRUE(fake::Control().Calls().empty());
}

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Control().Reset();
        ASSERT_EQ(sharedTap, nullptr);
    }
    void TearDown() override { EXPECT_EQ(sharedTap, nullptr); }
};

TEST_F(FactoryTest, CreateEngineMakesATapAndAttachesTheEngine) {
    CKovoWebRtcEngine* engine = CreateEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(sharedTap, nullptr);
    EXPECT_EQ(sharedTap->GetEngine(), engine);
    EXPECT_EQ(fake::Control().Calls(), kBindCalls);  // binding only: no Init, no channel

    fake::Control().ClearCalls();
    DestroyEngine(engine);
    EXPECT_EQ(fake::Control().Calls(), kReleaseCalls);
    EXPECT_FALSE(fake::Control().EngineExists());
}

TEST_F(FactoryTest, CreateEngineReusesAnExistingTap) {
    CKovoWebRtc_media_process* tap = new CKovoWebRtc_media_process();
    sharedTap = tap;
    CKovoWebRtcEngine* engine = CreateEngine();
    EXPECT_EQ(sharedTap, tap);
    EXPECT_EQ(tap->GetEngine(), engine);
    DestroyEngine(engine);  // deletes the tap too
}

TEST_F(FactoryTest, NoVoiceEngineLeavesNeitherEngineNorTapAndTheNextCallTriesAgain) {
    fake::Control().SetCreateFails(true);
    EXPECT_EQ(CreateEngine(), nullptr);
    EXPECT_EQ(sharedTap, nullptr);

    fake::Control().SetCreateFails(false);
    fake::Control().ClearCalls();
    CKovoWebRtcEngine* engine = CreateEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(fake::Control().Calls(), kBindCalls);
    EXPECT_NE(sharedTap, nullptr);
    DestroyEngine(engine);
}

TEST_F(FactoryTest, DestroyNullDoesNothing) {
    CKovoWebRtc_media_process* tap = new CKovoWebRtc_media_process();
    sharedTap = tap;
    DestroyEngine(nullptr);
    EXPECT_EQ(sharedTap, tap);
    EXPECT_TRUE(fake::Control().Calls().empty());
    sharedTap = nullptr;
    delete tap;
}

// The destructor runs on a released engine; whatever the main channel, it
// must not reach the voice engine.
TEST_F(FactoryTest, TeardownMakesNoVoiceEngineCallAfterTheRelease) {
    struct Row {
        const char* name;
        void (*prepare)(CKovoWebRtcEngine&);
    };
    const Row rows[] = {
        {"main channel 0, never created", [](CKovoWebRtcEngine&) {}},
        {"created channel 3",
         [](CKovoWebRtcEngine& e) {
             fake::Control().SetNextChannel(3);
             e.CreateChannel();
             e.StartSend();
         }},
        {"channel deleted (-1)",
         [](CKovoWebRtcEngine& e) {
             e.CreateChannel();
             e.DeleteChannel(0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Control().Reset();
        CountingTransport application;
        CKovoWebRtcEngine* engine = CreateEngine();
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->Init(&application), RTV_OK);
        row.prepare(*engine);
        DestroyEngine(engine);
        EXPECT_EQ(CallsAfterDelete(), Calls{});
        EXPECT_EQ(sharedTap, nullptr);
        EXPECT_FALSE(fake::Control().EngineExists());
    }
}

}  // namespace
