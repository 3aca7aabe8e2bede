// Devices, volumes, speech levels and the audio-processing switches.
#include "unit/engine/EngineFixture.h"

namespace {

class DevicesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        StartWithChannel(3);
    }
};

// Device statuses are written by the fake only when scripted; unset they
// stay at the prepared false.
TEST_F(DevicesTest, SetAudioDevices) {
    const Calls kAllCalls = {"VoEHardware::SetRecordingDevice(1,2)", "VoEHardware::SetPlayoutDevice(2)",
                             "VoEHardware::GetRecordingDeviceStatus()",
                             "VoEHardware::GetPlayoutDeviceStatus()"};
    struct Row {
        const char* name;
        int recordingResult;
        int playoutResult;
        int recordingStatus;  // -1: query writes nothing
        int playoutStatus;
        int result;
        Calls calls;
    };
    const Row rows[] = {
        {"both selected and available", 0, 0, 1, 1, RTV_OK, kAllCalls},
        {"recording refused: playout not set", -1, 0, 1, 1, RTV_ERR_FAILED,
         {"VoEHardware::SetRecordingDevice(1,2)"}},
        {"playout refused", 0, -1, 1, 1, RTV_ERR_FAILED,
         {"VoEHardware::SetRecordingDevice(1,2)", "VoEHardware::SetPlayoutDevice(2)"}},
        {"playout unavailable", 0, 0, 1, 0, RTV_ERR_DEVICES_UNAVAILABLE, kAllCalls},
        {"recording unavailable", 0, 0, 0, 1, RTV_ERR_DEVICES_UNAVAILABLE, kAllCalls},
        {"statuses unreadable", 0, 0, -1, -1, RTV_ERR_DEVICES_UNAVAILABLE, kAllCalls},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Control().SetResult("VoEHardware::SetRecordingDevice", row.recordingResult);
        fake::Control().SetResult("VoEHardware::SetPlayoutDevice", row.playoutResult);
        const char* statuses[] = {"VoEHardware::GetRecordingDeviceStatus",
                                  "VoEHardware::GetPlayoutDeviceStatus"};
        const int values[] = {row.recordingStatus, row.playoutStatus};
        for (int i = 0; i < 2; ++i) {
            if (values[i] < 0) {
                fake::Control().ClearOutValue(statuses[i]);
            } else {
                fake::Control().SetOutValue(statuses[i], values[i]);
            }
        }
        engine->recordingDevice = 0;
        engine->playoutDevice = 0;
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->SetAudioDevices(1, 2), row.result);
        EXPECT_EQ(CallsMade(), row.calls);
        // Both indices are recorded before the voice engine is asked.
        EXPECT_EQ(engine->recordingDevice, 1u);
        EXPECT_EQ(engine->playoutDevice, 2u);
    }
}

TEST_F(DevicesTest, DevicesAreAvailableOnlyWhenBothSayYes) {
    struct Row {
        int recording;  // -1: not written
        int playout;
        int result;
    };
    const Row rows[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.recording << "/" << row.playout);
        fake::Control().ClearOutValue("VoEHardware::GetRecordingDeviceStatus");
        fake::Control().ClearOutValue("VoEHardware::GetPlayoutDeviceStatus");
        if (row.recording >= 0)
            fake::Control().SetOutValue("VoEHardware::GetRecordingDeviceStatus", row.recording);
        if (row.playout >= 0) fake::Control().SetOutValue("VoEHardware::GetPlayoutDeviceStatus", row.playout);
        EXPECT_EQ(engine->AudioDevicesAvailable(), row.result);
    }
}

TEST_F(DevicesTest, SetVolumeChoosesMicrophoneOrSpeakerAndReportsNothing) {
    struct Row {
        unsigned int volume;
        int microphone;
        int voiceEngineResult;
        const char* call;
    };
    const Row rows[] = {
        {200, 1, 0, "VoEVolumeControl::SetMicVolume(200)"},
        {200, 5, -1, "VoEVolumeControl::SetMicVolume(200)"},
        {0x12345678, 0, 0, "VoEVolumeControl::SetSpeakerVolume(305419896)"},
        {7, 0, -1, "VoEVolumeControl::SetSpeakerVolume(7)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        fake::Control().SetResult("VoEVolumeControl::SetMicVolume", row.voiceEngineResult);
        fake::Control().SetResult("VoEVolumeControl::SetSpeakerVolume", row.voiceEngineResult);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->SetVolume(row.volume, row.microphone), RTV_OK);
        EXPECT_EQ(CallsMade(), Calls{row.call});
    }
}

TEST_F(DevicesTest, GetVolumeGivesTheLow16Bits) {
    struct Row {
        int microphone;
        const char* method;
        int outValue;  // -1: not written
        unsigned short result;
    };
    const Row rows[] = {
        {1, "VoEVolumeControl::GetMicVolume", 0x12345, 0x2345},
        {0, "VoEVolumeControl::GetSpeakerVolume", 255, 255},
        {0, "VoEVolumeControl::GetSpeakerVolume", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        fake::Control().ClearOutValue(row.method);
        if (row.outValue >= 0) fake::Control().SetOutValue(row.method, row.outValue);
        fake::Control().ClearCalls();
        unsigned short volume = 0xBEEF;
        EXPECT_EQ(engine->GetVolume(&volume, row.microphone), RTV_OK);
        EXPECT_EQ(volume, row.result);
        EXPECT_EQ(CallsMade(), Calls{std::string(row.method) + "()"});
    }
}

TEST_F(DevicesTest, SpeechLevelIsNotReadWhileTheSendGateIsClosed) {
    fake::Control().SetOutValue("VoEVolumeControl::GetSpeechInputLevel", 5);
    for (int input : {0, 1}) {
        SCOPED_TRACE(input);
        unsigned short level = 77;
        EXPECT_EQ(engine->GetSpeechLevel(&level, input), RTV_OK);
        EXPECT_EQ(level, 77);
        EXPECT_TRUE(CallsMade().empty());
    }
}

TEST_F(DevicesTest, SpeechLevelOfInputOrOfTheMainChannelsOutput) {
    struct Row {
        int mainChannel;
        int input;
        const char* method;
        const char* call;
        unsigned int outValue;
        unsigned short level;
    };
    const Row rows[] = {
        {3, 1, "VoEVolumeControl::GetSpeechInputLevel", "VoEVolumeControl::GetSpeechInputLevel()", 9, 9},
        {3, 0, "VoEVolumeControl::GetSpeechOutputLevel", "VoEVolumeControl::GetSpeechOutputLevel(3)",
         0x10007, 7},
        {0, 0, "VoEVolumeControl::GetSpeechOutputLevel", "VoEVolumeControl::GetSpeechOutputLevel(0)", 4, 4},
    };
    engine->SetSendBlocked(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        engine->mainChannel = row.mainChannel;
        fake::Control().SetOutValue(row.method, row.outValue);
        fake::Control().ClearCalls();
        unsigned short level = 0;
        EXPECT_EQ(engine->GetSpeechLevel(&level, row.input), RTV_OK);
        EXPECT_EQ(level, row.level);
        EXPECT_EQ(CallsMade(), Calls{row.call});
    }
}

TEST_F(DevicesTest, ProcessingSwitchesPassOnOffWithModeUnchanged) {
    using Setter = int (CKovoWebRtcEngine::*)(int);
    struct Row {
        const char* method;
        Setter setter;
        int enable;
        int voiceEngineResult;
        const char* call;
        int result;
    };
    const Row rows[] = {
        {"VoEAudioProcessing::SetEcStatus", &CKovoWebRtcEngine::SetEcStatus, 2, 0,
         "VoEAudioProcessing::SetEcStatus(1,0)", RTV_OK},
        {"VoEAudioProcessing::SetEcStatus", &CKovoWebRtcEngine::SetEcStatus, 0, -1,
         "VoEAudioProcessing::SetEcStatus(0,0)", RTV_ERR_FAILED},
        {"VoEAudioProcessing::SetNsStatus", &CKovoWebRtcEngine::SetNsStatus, 1, 0,
         "VoEAudioProcessing::SetNsStatus(1,0)", RTV_OK},
        {"VoEAudioProcessing::SetNsStatus", &CKovoWebRtcEngine::SetNsStatus, 1, -1,
         "VoEAudioProcessing::SetNsStatus(1,0)", RTV_ERR_FAILED},
        {"VoEAudioProcessing::SetAgcStatus", &CKovoWebRtcEngine::SetAgcStatus, -1, 0,
         "VoEAudioProcessing::SetAgcStatus(1,0)", RTV_OK},
        {"VoEAudioProcessing::SetAgcStatus", &CKovoWebRtcEngine::SetAgcStatus, 0, 3,
         "VoEAudioProcessing::SetAgcStatus(0,0)", RTV_ERR_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        fake::Control().SetResult(row.method, row.voiceEngineResult);
        fake::Control().ClearCalls();
        EXPECT_EQ(((*engine).*row.setter)(row.enable), row.result);
        EXPECT_EQ(CallsMade(), Calls{row.call});
    }
}

TEST_F(DevicesTest, ProcessingStatusIsTheEnabledFlagWhateverTheQueryResult) {
    using Getter = int (CKovoWebRtcEngine::*)();
    struct Row {
        const char* method;
        Getter getter;
    };
    const Row rows[] = {
        {"VoEAudioProcessing::GetEcStatus", &CKovoWebRtcEngine::GetEcStatus},
        {"VoEAudioProcessing::GetAgcStatus", &CKovoWebRtcEngine::GetAgcStatus},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        fake::Control().ClearOutValue(row.method);
        EXPECT_EQ(((*engine).*row.getter)(), 0);  // nothing written
        fake::Control().SetOutValue(row.method, 1);
        fake::Control().SetResult(row.method, -1);
        EXPECT_EQ(((*engine).*row.getter)(), 1);
        fake::Control().SetOutValue(row.method, 0);
        EXPECT_EQ(((*engine).*row.getter)(), 0);
    }
}

}  // namespace
