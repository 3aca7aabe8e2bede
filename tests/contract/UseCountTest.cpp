// The use count of the shared façade through the exported functions, and
// the one-shot device check that takes a use of its own.
#include <gtest/gtest.h>

#include "ExpectedCalls.h"
#include "fake/DropInHarness.h"

namespace {

using namespace contract;

class UseCountTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Control().Reset(); }
    void TearDown() override {
        EXPECT_TRUE(fake::Control().CallsStartingWith("USE_AFTER").empty());
        fake::Control().Reset();
    }

    // Starts a call far enough that the engine sends packets.
    static void StartCall(IVoiceEngine* engine) {
        ASSERT_EQ(RTV_OK, engine->Init(0, 0));
        ASSERT_EQ("", fake::FakeNotReachedReason());
        ASSERT_EQ(0, engine->CreateChannel());
        ASSERT_EQ(RTV_OK, engine->StartPlayout(0));
        ASSERT_EQ(RTV_OK, engine->StartSend(0));
    }

    // Two frames of payload type 103, which the engine sends as one pair.
    static void SendTwoFrames() {
        const unsigned char frame[16] = {
            0x80, 0x67, 0x00, 0x01,  // V=2 | PT=103 | sequence number 1
            0x00, 0x00, 0x00, 0x00,  // timestamp
            0x01, 0x02, 0x03, 0x04,  // SSRC
            0x31, 0x32, 0x33, 0x34,  // payload
        };
        fake::Control().DeliverPacket(0, frame, sizeof frame);
        fake::Control().DeliverPacket(0, frame, sizeof frame);
    }

    fake::RecordingVoiceTransport first_;
    fake::RecordingVoiceTransport second_;
};

TEST_F(UseCountTest, EveryHolderSharesOneFacadeUntilTheLastGivesItBack) {
    IVoiceEngine* a = nullptr;
    IVoiceEngine* b = nullptr;
    ASSERT_EQ(1, CreateIVoiceEngine(&first_, &a));
    ASSERT_EQ(2, CreateIVoiceEngine(&second_, &b));
    EXPECT_EQ(a, b);
    StartCall(a);
    SendTwoFrames();
    EXPECT_EQ(1u, first_.Packets().size()) << "the creating call's transport is the one used";
    EXPECT_TRUE(second_.Packets().empty());

    fake::Control().ClearCalls();
    DestroyIVoiceEngine(b);
    EXPECT_TRUE(fake::Control().Calls().empty());
    EXPECT_TRUE(fake::Control().EngineExists());
    EXPECT_EQ(1, a->Reserved14()) << "the façade outlives the first of two holders";

    // The last use, on a running engine without Terminate: released at once,
    // and nothing of the voice engine is touched after its deletion.
    DestroyIVoiceEngine(a);
    EXPECT_EQ(Release(), fake::Control().Calls());
    EXPECT_FALSE(fake::Control().EngineExists());
    EXPECT_EQ(0, fake::Control().OutstandingReferences());
    EXPECT_EQ(-1, fake::Control().DeliverPacket(0, "x", 1)) << "no transport left registered";

    // A use more than there are does nothing.
    fake::Control().ClearCalls();
    DestroyIVoiceEngine(a);
    EXPECT_TRUE(fake::Control().Calls().empty());

    // Then everything starts over: a new façade, with no engine until Init.
    IVoiceEngine* c = nullptr;
    ASSERT_EQ(1, CreateIVoiceEngine(&first_, &c));
    EXPECT_EQ(RTV_ERR_FAILED, c->StartSend(0));
    EXPECT_TRUE(fake::Control().Calls().empty());
    DestroyIVoiceEngine(c);
}

TEST_F(UseCountTest, NullGivesNothingBackAndAnyOtherPointerGivesBackOneUse) {
    IVoiceEngine* engine = nullptr;
    ASSERT_EQ(1, CreateIVoiceEngine(&first_, &engine));
    DestroyIVoiceEngine(nullptr);
    ASSERT_EQ(2, CreateIVoiceEngine(&first_, &engine));
    ASSERT_EQ(RTV_OK, engine->Init(0, 0));

    // The pointer is only tested for null, never compared with the façade.
    int notAnEngine = 0;
    IVoiceEngine* stranger = reinterpret_cast<IVoiceEngine*>(&notAnEngine);
    DestroyIVoiceEngine(stranger);
    EXPECT_TRUE(fake::Control().EngineExists());
    fake::Control().ClearCalls();
    DestroyIVoiceEngine(stranger);
    EXPECT_EQ(Release(), fake::Control().Calls());
    EXPECT_EQ(0, notAnEngine);
}

// The device check as the only holder starts an engine of its own, asks it
// for the two devices and tears it all down again.
struct DeviceCheckRow {
    const char* name;
    int setRecordingResult;
    unsigned int recordingAvailable;
    unsigned int playoutAvailable;
    int expected;
};

void PrintTo(const DeviceCheckRow& row, std::ostream* os) { *os << row.name; }

class DeviceCheckTest : public UseCountTest, public ::testing::WithParamInterface<DeviceCheckRow> {};

TEST_P(DeviceCheckTest, OnlyHolderGetsTheEnginesAnswerAndLeavesNothingBehind) {
    const DeviceCheckRow& row = GetParam();
    fake::Control().SetResult("VoEHardware::SetRecordingDevice", row.setRecordingResult);
    fake::Control().SetOutValue("VoEHardware::GetRecordingDeviceStatus", row.recordingAvailable);
    fake::Control().SetOutValue("VoEHardware::GetPlayoutDeviceStatus", row.playoutAvailable);

    EXPECT_EQ(row.expected, IsVoiceDeviceEqualNormal(2, 5));
    EXPECT_EQ(1u, fake::Control().CallsStartingWith("VoEHardware::SetRecordingDevice(2,2)").size());
    EXPECT_FALSE(fake::Control().EngineExists());
    EXPECT_EQ(0, fake::Control().OutstandingReferences());
    IVoiceEngine* engine = nullptr;
    EXPECT_EQ(1, CreateIVoiceEngine(&first_, &engine)) << "the check gave its use back";
    DestroyIVoiceEngine(engine);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceCheckTest,
    ::testing::Values(DeviceCheckRow{"BothAvailable", 0, 1, 1, 1},
                      DeviceCheckRow{"PlayoutUnavailable", 0, 1, 0, 0},
                      DeviceCheckRow{"RecordingUnavailable", 0, 0, 1, 0},
                      DeviceCheckRow{"RecordingDeviceRefused", -1, 1, 1, 0}),
    [](const ::testing::TestParamInfo<DeviceCheckRow>& info) { return std::string(info.param.name); });

TEST_F(UseCountTest, DeviceCheckWhileTheFacadeIsHeldTouchesNothing) {
    IVoiceEngine* engine = nullptr;
    ASSERT_EQ(1, CreateIVoiceEngine(&first_, &engine));
    ASSERT_EQ(RTV_OK, engine->Init(0, 0));
    fake::Control().ClearCalls();
    EXPECT_EQ(2, IsVoiceDeviceEqualNormal(2, 5));
    EXPECT_TRUE(fake::Control().Calls().empty());
    EXPECT_TRUE(fake::Control().EngineExists());
    ASSERT_EQ(2, CreateIVoiceEngine(&first_, &engine)) << "the holder's use is still counted";
    DestroyIVoiceEngine(engine);
    DestroyIVoiceEngine(engine);
    EXPECT_FALSE(fake::Control().EngineExists());
}

}  // namespace
