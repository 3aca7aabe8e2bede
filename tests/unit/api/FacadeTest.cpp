// The façade: reserved slots, operations without an engine, forwarding to
// the engine, and the engine's life through Init and Terminate.
#include <functional>

#include "unit/api/FacadeFixture.h"

namespace {

using Operation = std::function<int(IVoiceEngine&)>;

struct ReservedRow {
    const char* name;
    Operation call;
    int result;
};

const ReservedRow kReserved[] = {
    {"Reserved02", [](IVoiceEngine& f) { return f.Reserved02(-7); }, 0},
    {"Reserved03", [](IVoiceEngine& f) { return f.Reserved03(); }, 0},
    {"Reserved10", [](IVoiceEngine& f) { return f.Reserved10(1); }, 0},
    {"Reserved11", [](IVoiceEngine& f) { return f.Reserved11(); }, 0},
    {"Reserved12", [](IVoiceEngine& f) { return f.Reserved12(); }, 0},
    {"Reserved14", [](IVoiceEngine& f) { return f.Reserved14(); }, 1},
    {"Reserved15", [](IVoiceEngine& f) { return f.Reserved15(99); }, 0},
    {"Reserved16", [](IVoiceEngine& f) { return f.Reserved16(); }, 0},
    {"Reserved31", [](IVoiceEngine& f) { return f.Reserved31(1, 2); }, 0},
    {"Reserved32", [](IVoiceEngine& f) { return f.Reserved32(-1, -2); }, 0},
    {"Reserved33", [](IVoiceEngine& f) { return f.Reserved33(1, 2, 3, 4, 5, 6); }, 0},
    {"Reserved36", [](IVoiceEngine& f) { return f.Reserved36(); }, 0},
    {"Reserved40", [](IVoiceEngine& f) { return f.Reserved40(); }, 0},
    {"Reserved41", [](IVoiceEngine& f) { return f.Reserved41(8, 9); }, 0},
    {"Reserved42", [](IVoiceEngine& f) { return f.Reserved42(1); }, 0},
    {"Reserved43", [](IVoiceEngine& f) { return f.Reserved43(1); }, 0},
    {"Reserved44", [](IVoiceEngine& f) { return f.Reserved44(); }, 0},
    {"Reserved45", [](IVoiceEngine& f) { return f.Reserved45(1); }, 0},
    {"Reserved46", [](IVoiceEngine& f) { return f.Reserved46(1); }, 0},
    {"Reserved47", [](IVoiceEngine& f) { return f.Reserved47(); }, 0},
    {"Reserved48", [](IVoiceEngine& f) { return f.Reserved48(); }, 0},
    {"Reserved50", [](IVoiceEngine& f) { return f.Reserved50(3, 4); }, 0},
    {"Reserved51", [](IVoiceEngine& f) { return f.Reserved51(3, 4); }, 0},
    {"Reserved52", [](IVoiceEngine& f) { return f.Reserved52(3, 4); }, 0},
    {"Reserved53", [](IVoiceEngine& f) { return f.Reserved53(3, 4); }, 0},
    {"Reserved55", [](IVoiceEngine& f) { return f.Reserved55(); }, 0},
};

TEST_F(FacadeTest, ReservedSlotsGiveTheirConstantAndCallNothing) {
    StartEngine(3);
    for (const ReservedRow& row : kReserved) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(*facade), row.result);
    }
    EXPECT_TRUE(CallsMade().empty());
}

TEST_F(FacadeTest, SlotsBeyondTheInterface) {
    EXPECT_EQ(manager->Reserved58(), 0);
    EXPECT_EQ(manager->SetFramePairing(0), RTV_OK);
    EXPECT_EQ(manager->SetTransport(nullptr), RTV_OK);
    EXPECT_TRUE(CallsMade().empty());
}

// Without an engine nothing is forwarded: codes read 10001, queries 0.
struct NoEngineRow {
    const char* name;
    Operation call;
    int result;
};

int GetCodecWritesNothing(IVoiceEngine& f, bool send) {
    CodecInst out;
    memset(&out, 0x5A, sizeof(out));
    CodecInst untouched = out;
    const int result = send ? f.GetSendCodec(0, &out) : f.GetReceiveCodec(0, &out);
    EXPECT_EQ(memcmp(&out, &untouched, sizeof(out)), 0);
    return result;
}

const NoEngineRow kNoEngine[] = {
    {"SetAgcStatus", [](IVoiceEngine& f) { return f.SetAgcStatus(1); }, RTV_ERR_FAILED},
    {"GetAgcStatus", [](IVoiceEngine& f) { return f.GetAgcStatus(); }, 0},
    {"SetVADStatus", [](IVoiceEngine& f) { return f.SetVADStatus(1); }, RTV_ERR_FAILED},
    {"GetVADStatus", [](IVoiceEngine& f) { return f.GetVADStatus(); }, 0},
    {"SetEcStatus", [](IVoiceEngine& f) { return f.SetEcStatus(1); }, RTV_ERR_FAILED},
    {"GetEcStatus", [](IVoiceEngine& f) { return f.GetEcStatus(); }, 0},
    {"SetNsStatus", [](IVoiceEngine& f) { return f.SetNsStatus(1); }, RTV_ERR_FAILED},
    {"CreateChannel", [](IVoiceEngine& f) { return f.CreateChannel(); }, RTV_ERR_FAILED},
    {"CreateExtraChannel", [](IVoiceEngine& f) { return f.CreateExtraChannel(); }, RTV_ERR_FAILED},
    {"DeleteChannel", [](IVoiceEngine& f) { return f.DeleteChannel(0); }, RTV_ERR_FAILED},
    {"DeleteExtraChannel", [](IVoiceEngine& f) { return f.DeleteExtraChannel(0); }, RTV_ERR_FAILED},
    {"GetReceiveCodec", [](IVoiceEngine& f) { return GetCodecWritesNothing(f, false); }, RTV_ERR_FAILED},
    {"SetReceiveCodec", [](IVoiceEngine& f) { return f.SetReceiveCodec(0, Request(103)); }, RTV_ERR_FAILED},
    {"SetSendCodec", [](IVoiceEngine& f) { return f.SetSendCodec(0, Request(103)); }, RTV_ERR_FAILED},
    {"GetSendCodec", [](IVoiceEngine& f) { return GetCodecWritesNothing(f, true); }, RTV_ERR_FAILED},
    {"StartPlayout", [](IVoiceEngine& f) { return f.StartPlayout(0); }, RTV_ERR_FAILED},
    {"StartSend", [](IVoiceEngine& f) { return f.StartSend(0); }, RTV_ERR_FAILED},
    {"SetSendBlocked", [](IVoiceEngine& f) { return f.SetSendBlocked(0); }, RTV_ERR_FAILED},
    {"SetReceiveBlocked", [](IVoiceEngine& f) { return f.SetReceiveBlocked(0); }, RTV_ERR_FAILED},
    {"StopPlayout", [](IVoiceEngine& f) { return f.StopPlayout(0); }, RTV_ERR_FAILED},
    {"StopSend", [](IVoiceEngine& f) { return f.StopSend(0); }, RTV_ERR_FAILED},
    {"SetAudioDevices", [](IVoiceEngine& f) { return f.SetAudioDevices(0, 0, 0); }, RTV_ERR_FAILED},
    {"AudioDevicesAvailable", [](IVoiceEngine& f) { return f.AudioDevicesAvailable(); }, 0},
    {"GetSpeechLevel", [](IVoiceEngine& f) { return f.GetSpeechLevel(1); }, 0},
    {"GetVolume", [](IVoiceEngine& f) { return f.GetVolume(1); }, 0},
    {"SetVolume", [](IVoiceEngine& f) { return f.SetVolume(5, 1); }, RTV_ERR_FAILED},
    {"SetLocalSSRC", [](IVoiceEngine& f) { return f.SetLocalSSRC(5); }, RTV_ERR_FAILED},
    {"Reserved50", [](IVoiceEngine& f) { return f.Reserved50(0, 0); }, RTV_ERR_FAILED},
    {"Reserved51", [](IVoiceEngine& f) { return f.Reserved51(0, 0); }, RTV_ERR_FAILED},
    {"ReceivePacket",
     [](IVoiceEngine& f) {
         const unsigned char packet[12] = {0x80, 103};
         return f.ReceivePacket(0, packet, sizeof(packet));
     },
     RTV_ERR_FAILED},
    {"Terminate", [](IVoiceEngine& f) { return f.Terminate(); }, RTV_OK},
};

TEST_F(FacadeTest, WithoutAnEngineNothingIsForwarded) {
    struct State {
        const char* name;
        void (*enter)(IVoiceEngine&);
    };
    const State states[] = {
        {"before the first Init", [](IVoiceEngine&) {}},
        {"after Terminate",
         [](IVoiceEngine& f) {
             ASSERT_EQ(f.Init(0, 0), RTV_OK);
             f.Terminate();
         }},
        {"after an Init without voice engine",
         [](IVoiceEngine& f) {
             fake::Control().SetCreateFails(true);
             ASSERT_EQ(f.Init(0, 0), RTV_ERR_FAILED);
         }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.enter(*facade);
        ASSERT_EQ(Engine(), nullptr);
        fake::Control().ClearCalls();
        for (const NoEngineRow& row : kNoEngine) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.call(*facade), row.result);
        }
        for (const ReservedRow& row : kReserved) {
            SCOPED_TRACE(row.name);
            if (strcmp(row.name, "Reserved50") != 0 && strcmp(row.name, "Reserved51") != 0) {
                EXPECT_EQ(row.call(*facade), row.result);
            }
        }
        EXPECT_TRUE(CallsMade().empty());
        EXPECT_EQ(Engine(), nullptr);
    }
}

// Each forwarding slot reaches the engine operation it names, with the
// arguments unchanged or the channel dropped. Rows run in order on one
// engine with main channel 3.
TEST_F(FacadeTest, ForwardingReachesTheNamedEngineOperation) {
    struct Row {
        const char* name;
        Operation call;
        int result;
        Calls calls;
    };
    const Calls kStatuses = {"VoEHardware::GetRecordingDeviceStatus()",
                             "VoEHardware::GetPlayoutDeviceStatus()"};
    const Row rows[] = {
        {"SetAgcStatus", [](IVoiceEngine& f) { return f.SetAgcStatus(1); }, 0,
         {"VoEAudioProcessing::SetAgcStatus(1,0)"}},
        {"GetAgcStatus", [](IVoiceEngine& f) { return f.GetAgcStatus(); }, 1,
         {"VoEAudioProcessing::GetAgcStatus()"}},
        {"SetVADStatus", [](IVoiceEngine& f) { return f.SetVADStatus(1); }, 0,
         {"VoECodec::SetVADStatus(3,1,0,0)"}},
        {"GetVADStatus", [](IVoiceEngine& f) { return f.GetVADStatus(); }, 1, {"VoECodec::GetVADStatus(3)"}},
        {"SetEcStatus", [](IVoiceEngine& f) { return f.SetEcStatus(0); }, 0,
         {"VoEAudioProcessing::SetEcStatus(0,0)"}},
        {"GetEcStatus", [](IVoiceEngine& f) { return f.GetEcStatus(); }, 1,
         {"VoEAudioProcessing::GetEcStatus()"}},
        {"SetNsStatus", [](IVoiceEngine& f) { return f.SetNsStatus(1); }, 0,
         {"VoEAudioProcessing::SetNsStatus(1,0)"}},
        {"CreateExtraChannel", [](IVoiceEngine& f) { return f.CreateExtraChannel(); }, 4,
         {"VoEBase::CreateChannel()", "VoENetwork::RegisterExternalTransport(4,transport)"}},
        {"DeleteExtraChannel", [](IVoiceEngine& f) { return f.DeleteExtraChannel(4); }, 0,
         {"VoEBase::StopPlayout(4)", "VoENetwork::DeRegisterExternalTransport(4)",
          "VoEBase::DeleteChannel(4)"}},
        {"SetReceiveCodec", [](IVoiceEngine& f) { return f.SetReceiveCodec(9, Request(0)); }, 0,
         {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)"}},
        {"GetReceiveCodec",
         [](IVoiceEngine& f) {
             CodecInst out;
             memset(&out, 0, sizeof(out));
             return f.GetReceiveCodec(9, &out) * 1000 + out.pltype;
         },
         0, {}},
        {"SetSendCodec: channel dropped", [](IVoiceEngine& f) { return f.SetSendCodec(99, Request(8)); }, 0,
         {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)",
          "VoECodec::SetSendCodec(3,8/64000)"}},
        {"GetSendCodec: channel dropped",
         [](IVoiceEngine& f) {
             CodecInst out;
             memset(&out, 0, sizeof(out));
             return f.GetSendCodec(99, &out) * 1000 + out.pltype;
         },
         8, {}},
        {"GetSendCodec null", [](IVoiceEngine& f) { return f.GetSendCodec(0, nullptr); }, RTV_ERR_FAILED, {}},
        {"GetReceiveCodec null", [](IVoiceEngine& f) { return f.GetReceiveCodec(0, nullptr); },
         RTV_ERR_FAILED, {}},
        {"StartPlayout", [](IVoiceEngine& f) { return f.StartPlayout(5); }, 0, {"VoEBase::StartPlayout(5)"}},
        {"StopPlayout", [](IVoiceEngine& f) { return f.StopPlayout(5); }, 0, {"VoEBase::StopPlayout(5)"}},
        {"GetSpeechLevel, gate closed", [](IVoiceEngine& f) { return f.GetSpeechLevel(1); }, 0, {}},
        {"StartSend: channel dropped", [](IVoiceEngine& f) { return f.StartSend(99); }, 0,
         {"VoENetwork::RegisterExternalTransport(3,transport)", "VoEBase::StartSend(3)",
          "VoEExternalMedia::RegisterExternalMediaProcessing(3,2,tap)"}},
        {"GetSpeechLevel input, low 16 bits", [](IVoiceEngine& f) { return f.GetSpeechLevel(1); }, 0x0102,
         {"VoEVolumeControl::GetSpeechInputLevel()"}},
        {"GetSpeechLevel output", [](IVoiceEngine& f) { return f.GetSpeechLevel(0); }, 0,
         {"VoEVolumeControl::GetSpeechOutputLevel(3)"}},
        {"StopSend", [](IVoiceEngine& f) { return f.StopSend(5); }, 0,
         {"VoEBase::StopPlayout(5)", "VoEBase::StopSend(5)", "VoENetwork::DeRegisterExternalTransport(3)"}},
        {"SetSendBlocked", [](IVoiceEngine& f) { return f.SetSendBlocked(0); }, 0, {}},
        {"SetReceiveBlocked", [](IVoiceEngine& f) { return f.SetReceiveBlocked(1); }, 0, {}},
        {"SetAudioDevices: low 16 bits, third ignored",
         [](IVoiceEngine& f) { return f.SetAudioDevices(-1, 65537, 42); }, RTV_ERR_DEVICES_UNAVAILABLE,
         {"VoEHardware::SetRecordingDevice(65535,2)", "VoEHardware::SetPlayoutDevice(1)",
          "VoEHardware::GetRecordingDeviceStatus()", "VoEHardware::GetPlayoutDeviceStatus()"}},
        {"AudioDevicesAvailable", [](IVoiceEngine& f) { return f.AudioDevicesAvailable(); }, 0, kStatuses},
        {"GetVolume, low 16 bits", [](IVoiceEngine& f) { return f.GetVolume(1); }, 0xFFFF,
         {"VoEVolumeControl::GetMicVolume()"}},
        {"SetVolume", [](IVoiceEngine& f) { return f.SetVolume(70000, 0); }, 0,
         {"VoEVolumeControl::SetSpeakerVolume(70000)"}},
        {"SetLocalSSRC", [](IVoiceEngine& f) { return f.SetLocalSSRC(0xCAFE); }, 0, {}},
        {"ReceivePacket, receive gate closed",
         [](IVoiceEngine& f) {
             const unsigned char packet[12] = {0x80, 103};
             return f.ReceivePacket(3, packet, sizeof(packet));
         },
         0, {}},
        {"CreateChannel", [](IVoiceEngine& f) { return f.CreateChannel(); }, 5,
         {"VoEBase::CreateChannel()", "VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)",
          "VoECodec::GetCodec(1)", "VoECodec::GetCodec(2)", "VoECodec::GetCodec(3)",
          "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)", "VoECodec::GetCodec(2)",
          "VoECodec::GetCodec(3)", "VoECodec::SetSendCodec(5,103/15000)"}},
        {"DeleteChannel", [](IVoiceEngine& f) { return f.DeleteChannel(5); }, 0,
         {"VoEBase::StopPlayout(5)", "VoEBase::StopSend(5)", "VoENetwork::DeRegisterExternalTransport(5)",
          "VoEExternalMedia::DeRegisterExternalMediaProcessing(5,2)",
          "VoENetwork::DeRegisterExternalTransport(5)", "VoEBase::DeleteChannel(5)"}},
    };
    StartEngine(3);
    fake::Control().SetNextChannel(4);
    fake::Control().SetOutValue("VoEAudioProcessing::GetAgcStatus", 1);
    fake::Control().SetOutValue("VoEAudioProcessing::GetEcStatus", 1);
    fake::Control().SetOutValue("VoECodec::GetVADStatus", 1);
    fake::Control().SetOutValue("VoEVolumeControl::GetSpeechInputLevel", 0x30102);
    fake::Control().SetOutValue("VoEVolumeControl::GetMicVolume", 0x2FFFF);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Control().ClearCalls();
        EXPECT_EQ(row.call(*facade), row.result);
        EXPECT_EQ(CallsMade(), row.calls);
    }
    EXPECT_EQ(Engine()->GetMainChannel(), -1);
    EXPECT_EQ(Engine()->GetReceiveBlocked(), 1);
    EXPECT_EQ(Engine()->GetSendBlocked(), 1);  // closed again by the stop in DeleteChannel
}

const Calls kBindCalls = {
    "VoiceEngine::Create()",          "VoEBase::GetInterface()",
    "VoEAudioProcessing::GetInterface()", "VoECodec::GetInterface()",
    "VoEExternalMedia::GetInterface()", "VoEFile::GetInterface()",
    "VoEHardware::GetInterface()",    "VoENetwork::GetInterface()",
    "VoEVolumeControl::GetInterface()",
};

TEST_F(FacadeTest, InitCreatesOneEngineAndStartsItEachTime) {
    EXPECT_EQ(facade->Init(7, 8), RTV_OK);
    CKovoWebRtcEngine* first = Engine();
    ASSERT_NE(first, nullptr);
    Calls calls = CallsMade();
    ASSERT_GT(calls.size(), kBindCalls.size());
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + kBindCalls.size()), kBindCalls);
    EXPECT_EQ(calls[kBindCalls.size()], "VoEBase::Init()");
    EXPECT_EQ(sharedTap->GetEngine(), first);
    EXPECT_EQ(first->*(&EngineProbe::transport), &application);

    fake::Control().ClearCalls();
    EXPECT_EQ(facade->Init(0, 0), RTV_OK);
    EXPECT_EQ(Engine(), first);
    EXPECT_TRUE(fake::Control().CallsStartingWith("VoiceEngine::").empty());
    EXPECT_EQ(fake::Control().CallsStartingWith("VoEBase::"), Calls{"VoEBase::Init()"});
}

// The façade's flag reaches the engine at each Init, not before.
TEST_F(FacadeTest, FramePairingTakesEffectAtTheNextInit) {
    StartEngine();
    EXPECT_EQ(Engine()->*(&EngineProbe::framePairing), 1);
    manager->SetFramePairing(0);
    EXPECT_EQ(Engine()->*(&EngineProbe::framePairing), 1);
    ASSERT_EQ(facade->Init(0, 0), RTV_OK);
    EXPECT_EQ(Engine()->*(&EngineProbe::framePairing), 0);
}

TEST_F(FacadeTest, NoVoiceEngineFailsInitAndTheNextInitTriesAgain) {
    fake::Control().SetCreateFails(true);
    EXPECT_EQ(facade->Init(0, 0), RTV_ERR_FAILED);
    EXPECT_EQ(Engine(), nullptr);
    EXPECT_EQ(sharedTap, nullptr);

    fake::Control().SetCreateFails(false);
    fake::Control().ClearCalls();
    EXPECT_EQ(facade->Init(0, 0), RTV_OK);
    EXPECT_NE(Engine(), nullptr);
    EXPECT_EQ(CallsMade().front(), "VoiceEngine::Create()");
}

// An engine whose start-up failed stays and keeps being used.
TEST_F(FacadeTest, AFailedStartUpKeepsTheEngine) {
    fake::Control().SetResult("VoEBase::Init", -1);
    EXPECT_EQ(facade->Init(0, 0), -1);
    ASSERT_NE(Engine(), nullptr);
    fake::Control().SetNextChannel(2);
    EXPECT_EQ(facade->CreateChannel(), 2);
}

TEST_F(FacadeTest, TerminateDestroysTheEngineAndInitStartsAFreshOne) {
    EXPECT_EQ(facade->Terminate(), RTV_OK);  // nothing to destroy
    EXPECT_TRUE(CallsMade().empty());

    StartEngine(3);
    EXPECT_EQ(facade->Terminate(), RTV_OK);
    EXPECT_EQ(Engine(), nullptr);
    EXPECT_EQ(sharedTap, nullptr);
    EXPECT_FALSE(fake::Control().EngineExists());
    EXPECT_EQ(fake::Control().OutstandingReferences(), 0);
    EXPECT_EQ(CallsMade().back(), "VoiceEngine::Delete(1)");

    fake::Control().ClearCalls();
    EXPECT_EQ(facade->Init(0, 0), RTV_OK);
    EXPECT_EQ(CallsMade().front(), "VoiceEngine::Create()");
    ASSERT_NE(sharedTap, nullptr);
    EXPECT_EQ(sharedTap->GetEngine(), Engine());
    EXPECT_EQ(Engine()->GetMainChannel(), 0);  // a new engine, not the old one
}

TEST_F(FacadeTest, AFacadeWithoutTransportKeepsItsEngineButCannotStart) {
    manager->SetTransport(nullptr);
    EXPECT_EQ(facade->Init(0, 0), RTV_ERR_NO_TRANSPORT);
    EXPECT_NE(Engine(), nullptr);
    EXPECT_TRUE(fake::Control().CallsStartingWith("VoEBase::Init").empty());
}

}  // namespace
