// The use count behind CreateIVoiceEngine and DestroyIVoiceEngine, and the
// one-shot device check IsVoiceDeviceEqualNormal.
#include <algorithm>

#include "unit/api/FacadeFixture.h"

namespace {

class UseCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Control().Reset();
        ASSERT_EQ(useCount, 0);
        ASSERT_EQ(sharedManager, nullptr);
    }
    void TearDown() override {
        while (useCount > 0) DestroyIVoiceEngine(sharedManager);
        EXPECT_EQ(sharedManager, nullptr);
        EXPECT_EQ(sharedTap, nullptr);
    }
    CountingTransport first, second;
};

TEST_F(UseCountTest, EveryCallHandsOutTheSameFacadeAndCountsOneUse) {
    IVoiceEngine* a = nullptr;
    IVoiceEngine* b = nullptr;
    EXPECT_EQ(CreateIVoiceEngine(&first, &a), 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CreateIVoiceEngine(&second, &b), 2);
    EXPECT_EQ(b, a);
    EXPECT_EQ(sharedManager, a);

    DestroyIVoiceEngine(b);
    EXPECT_EQ(useCount, 1);
    EXPECT_EQ(sharedManager, a);  // still alive for the other holder
    DestroyIVoiceEngine(a);
    EXPECT_EQ(useCount, 0);
    EXPECT_EQ(sharedManager, nullptr);
    DestroyIVoiceEngine(a);  // beyond the outstanding uses: nothing
    EXPECT_EQ(useCount, 0);
}

// Only the call that creates the façade chooses its transport.
TEST_F(UseCountTest, LaterTransportsAreIgnored) {
    IVoiceEngine* facade = nullptr;
    ASSERT_EQ(CreateIVoiceEngine(nullptr, &facade), 1);
    ASSERT_EQ(CreateIVoiceEngine(&second, &facade), 2);
    EXPECT_EQ(facade->Init(0, 0), RTV_ERR_NO_TRANSPORT);
}

TEST_F(UseCountTest, DestroyCountsDownForAnyNonNullPointer) {
    IVoiceEngine* facade = nullptr;
    ASSERT_EQ(CreateIVoiceEngine(&first, &facade), 1);
    ASSERT_EQ(CreateIVoiceEngine(&first, &facade), 2);

    DestroyIVoiceEngine(nullptr);
    EXPECT_EQ(useCount, 2);

    int notAFacade = 0;
    DestroyIVoiceEngine(reinterpret_cast<IVoiceEngine*>(&notAFacade));
    EXPECT_EQ(useCount, 1);
    EXPECT_EQ(sharedManager, facade);
}

// The last use takes a running engine with it, as Terminate would.
TEST_F(UseCountTest, TheLastDestroyTearsDownARunningEngine) {
    IVoiceEngine* facade = nullptr;
    ASSERT_EQ(CreateIVoiceEngine(&first, &facade), 1);
    ASSERT_EQ(facade->Init(0, 0), RTV_OK);
    fake::Control().SetNextChannel(3);
    ASSERT_EQ(facade->CreateChannel(), 3);
    ASSERT_EQ(facade->StartSend(3), RTV_OK);
    fake::Control().ClearCalls();

    DestroyIVoiceEngine(facade);
    EXPECT_EQ(sharedManager, nullptr);
    EXPECT_EQ(sharedTap, nullptr);
    EXPECT_FALSE(fake::Control().EngineExists());
    EXPECT_EQ(fake::Control().OutstandingReferences(), 0);
    EXPECT_EQ(fake::Control().CallsStartingWith("VoEBase::"), Calls{"VoEBase::Release()"});
    EXPECT_EQ(fake::Control().Calls().back(), "VoiceEngine::Delete(1)");
}

TEST_F(UseCountTest, AfterTheLastDestroyANewFacadeTakesANewTransport) {
    IVoiceEngine* facade = nullptr;
    ASSERT_EQ(CreateIVoiceEngine(nullptr, &facade), 1);
    ASSERT_EQ(facade->Init(0, 0), RTV_ERR_NO_TRANSPORT);
    DestroyIVoiceEngine(facade);

    ASSERT_EQ(CreateIVoiceEngine(&second, &facade), 1);
    EXPECT_EQ(sharedManager->Engine(), nullptr);  // no engine until Init
    EXPECT_EQ(facade->Init(0, 0), RTV_OK);
    EXPECT_EQ(sharedManager->Engine()->*(&EngineProbe::transport), &second);
}

// --- IsVoiceDeviceEqualNormal

const char* const kRecordingStatus = "VoEHardware::GetRecordingDeviceStatus";
const char* const kPlayoutStatus = "VoEHardware::GetPlayoutDeviceStatus";

class DeviceCheckTest : public UseCountTest {
protected:
    // After a check run as the only holder, nothing of it is left.
    void ExpectNothingLeft() {
        EXPECT_EQ(useCount, 0);
        EXPECT_EQ(sharedManager, nullptr);
        EXPECT_EQ(sharedTap, nullptr);
        EXPECT_FALSE(fake::Control().EngineExists());
        EXPECT_EQ(fake::Control().OutstandingReferences(), 0);
    }
};

// As the only holder the check starts a real engine and reports 1 exactly
// when SetAudioDevices would give 0.
TEST_F(DeviceCheckTest, OnlyHolderGetsTheEnginesAnswer) {
    struct Row {
        const char* name;
        void (*script)();
        int result;
        bool devicesAsked;
    };
    const Row rows[] = {
        {"both selected and available",
         [] {
             fake::Control().SetOutValue(kRecordingStatus, 1);
             fake::Control().SetOutValue(kPlayoutStatus, 1);
         },
         1, true},
        {"playout unavailable",
         [] {
             fake::Control().SetOutValue(kRecordingStatus, 1);
             fake::Control().SetOutValue(kPlayoutStatus, 0);
         },
         0, true},
        {"recording refused",
         [] {
             fake::Control().SetOutValue(kRecordingStatus, 1);
             fake::Control().SetOutValue(kPlayoutStatus, 1);
             fake::Control().SetResult("VoEHardware::SetRecordingDevice", -1);
         },
         0, true},
        {"no voice engine", [] { fake::Control().SetCreateFails(true); }, 0, false},
        {"voice engine cannot start",
         [] {
             fake::Control().SetOutValue(kRecordingStatus, 1);
             fake::Control().SetOutValue(kPlayoutStatus, 1);
             fake::Control().SetResult("VoEBase::Init", -1);
         },
         0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Control().Reset();
        row.script();
        EXPECT_EQ(IsVoiceDeviceEqualNormal(-1, 2), row.result);
        Calls asked = fake::Control().CallsStartingWith("VoEHardware::SetRecordingDevice");
        EXPECT_EQ(asked, row.devicesAsked ? Calls{"VoEHardware::SetRecordingDevice(65535,2)"} : Calls{});
        ExpectNothingLeft();
    }
}

TEST_F(DeviceCheckTest, OnlyHolderStartsSelectsAndTearsDownInThatOrder) {
    fake::Control().SetOutValue(kRecordingStatus, 1);
    fake::Control().SetOutValue(kPlayoutStatus, 1);
    ASSERT_EQ(IsVoiceDeviceEqualNormal(4, 5), 1);
    Calls calls = fake::Control().Calls();
    auto position = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const std::string order[] = {"VoiceEngine::Create()", "VoEBase::Init()",
                                 "VoEHardware::SetRecordingDevice(4,2)", "VoEHardware::SetPlayoutDevice(5)",
                                 "VoEHardware::GetPlayoutDeviceStatus()", "VoiceEngine::Delete(1)"};
    for (size_t i = 0; i < sizeof(order) / sizeof(order[0]); ++i) {
        SCOPED_TRACE(order[i]);
        ASSERT_LT(position(order[i]), static_cast<long>(calls.size()));
        if (i > 0) {
            EXPECT_LT(position(order[i - 1]), position(order[i]));
        }
    }
    EXPECT_EQ(calls.back(), "VoiceEngine::Delete(1)");
    // No channel and no stream: the check only selects devices.
    EXPECT_TRUE(fake::Control().CallsStartingWith("VoEBase::CreateChannel").empty());
    ExpectNothingLeft();
}

// While the application holds the façade the check touches nothing and
// answers with the count it saw.
TEST_F(DeviceCheckTest, HeldElsewhereTouchesNothing) {
    IVoiceEngine* facade = nullptr;
    ASSERT_EQ(CreateIVoiceEngine(&first, &facade), 1);
    ASSERT_EQ(facade->Init(0, 0), RTV_OK);
    CKovoWebRtcEngine* engine = sharedManager->Engine();
    fake::Control().ClearCalls();

    EXPECT_EQ(IsVoiceDeviceEqualNormal(0, 0), 2);
    EXPECT_EQ(useCount, 1);
    EXPECT_EQ(sharedManager, facade);
    EXPECT_EQ(sharedManager->Engine(), engine);
    EXPECT_TRUE(fake::Control().Calls().empty());

    ASSERT_EQ(CreateIVoiceEngine(&first, &facade), 2);
    EXPECT_EQ(IsVoiceDeviceEqualNormal(0, 0), 3);
    EXPECT_EQ(useCount, 2);
}

}  // namespace
