// Operations that use other operations of the engine reach them through the
// table of virtual operations, so a derived engine's version is the one
// that runs.
#include "unit/engine/EngineFixture.h"

namespace {

class OverridingEngine : public CKovoWebRtcEngine {
public:
    int SelectDefaultCodec() override {
        calls.push_back("SelectDefaultCodec");
        return selectResult;
    }
    int StopSend(int channel) override {
        calls.push_back("StopSend(" + std::to_string(channel) + ")");
        return RTV_OK;
    }
    int StopPlayout(int channel) override {
        calls.push_back("StopPlayout(" + std::to_string(channel) + ")");
        return RTV_OK;
    }
    int AudioDevicesAvailable() override {
        calls.push_back("AudioDevicesAvailable");
        return 1;
    }

    Calls calls;
    int selectResult = RTV_OK;
};

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Control().Reset();
        sharedTap = &tap;
        ASSERT_EQ(engine.BindVoiceEngine(), RTV_OK);
        tap.SetEngine(&engine);
    }
    void TearDown() override {
        engine.ReleaseVoiceEngine();
        sharedTap = nullptr;
    }

    CountingTransport application;
    CKovoWebRtc_media_process tap;
    OverridingEngine engine;
};

TEST_F(DispatchTest, InitAndCreateChannelSelectTheCodecThroughTheTable) {
    engine.selectResult = RTV_ERR_FAILED;
    EXPECT_EQ(engine.Init(&application), RTV_ERR_FAILED);
    EXPECT_EQ(engine.calls, Calls{"SelectDefaultCodec"});

    engine.calls.clear();
    fake::Control().SetNextChannel(2);
    EXPECT_EQ(engine.CreateChannel(), 2);  // its result is not looked at
    EXPECT_EQ(engine.calls, Calls{"SelectDefaultCodec"});
}

TEST_F(DispatchTest, DeletionsStopThroughTheTable) {
    fake::Control().SetNextChannel(3);
    ASSERT_EQ(engine.CreateChannel(), 3);
    engine.calls.clear();
    EXPECT_EQ(engine.DeleteChannel(8), RTV_OK);
    EXPECT_EQ(engine.DeleteExtraChannel(6), RTV_OK);
    EXPECT_EQ(engine.calls, (Calls{"StopSend(3)", "StopPlayout(6)"}));
}

TEST_F(DispatchTest, SetAudioDevicesAsksAvailabilityThroughTheTable) {
    // The fake's statuses are unset (unavailable); the override says yes.
    EXPECT_EQ(engine.SetAudioDevices(1, 1), RTV_OK);
    EXPECT_EQ(engine.calls, Calls{"AudioDevicesAvailable"});
}

}  // namespace
