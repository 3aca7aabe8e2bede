#include "api/CRtVoiceEngineManager.h"

#include "engine/CKovoWebRtcEngine.h"
#include "engine/EngineFactory.h"

CRtVoiceEngineManager::CRtVoiceEngineManager()
    : engine(nullptr), transport(nullptr), framePairing(1) {}

CRtVoiceEngineManager::~CRtVoiceEngineManager() {
    if (engine != nullptr) {
        DestroyEngine(engine);
        engine = nullptr;
    }
    transport = nullptr;
}

// A later Init reuses the engine and starts it again. An engine whose
// start-up failed stays: the operations keep forwarding to it.
int RTVOICE_METHOD CRtVoiceEngineManager::Init(int, int) {
    if (engine == nullptr) engine = CreateEngine();
    if (engine == nullptr) return RTV_ERR_FAILED;
    engine->SetFramePairing(framePairing);
    return engine->Init(transport);
}

int RTVOICE_METHOD CRtVoiceEngineManager::Terminate() {
    if (engine != nullptr) {
        DestroyEngine(engine);
        engine = nullptr;
    }
    return RTV_OK;
}

// Forwarding: a code-reporting operation without an engine answers
// RTV_ERR_FAILED; a query answers 0.
#define FORWARD_CODE(call) return engine != nullptr ? engine->call : RTV_ERR_FAILED
#define FORWARD_QUERY(call) return engine != nullptr ? engine->call : 0

int RTVOICE_METHOD CRtVoiceEngineManager::Reserved02(int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved03() { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::SetAgcStatus(int enable) { FORWARD_CODE(SetAgcStatus(enable)); }
int RTVOICE_METHOD CRtVoiceEngineManager::GetAgcStatus() { FORWARD_QUERY(GetAgcStatus()); }
int RTVOICE_METHOD CRtVoiceEngineManager::SetVADStatus(int enable) { FORWARD_CODE(SetVADStatus(enable)); }
int RTVOICE_METHOD CRtVoiceEngineManager::GetVADStatus() { FORWARD_QUERY(GetVADStatus()); }
int RTVOICE_METHOD CRtVoiceEngineManager::SetEcStatus(int enable) { FORWARD_CODE(SetEcStatus(enable)); }
int RTVOICE_METHOD CRtVoiceEngineManager::GetEcStatus() { FORWARD_QUERY(GetEcStatus()); }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved10(int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved11() { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved12() { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::SetNsStatus(int enable) { FORWARD_CODE(SetNsStatus(enable)); }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved14() { return 1; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved15(int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved16() { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::CreateChannel() { FORWARD_CODE(CreateChannel()); }
int RTVOICE_METHOD CRtVoiceEngineManager::CreateExtraChannel() { FORWARD_CODE(CreateExtraChannel()); }
int RTVOICE_METHOD CRtVoiceEngineManager::DeleteChannel(int channel) {
    FORWARD_CODE(DeleteChannel(channel));
}
int RTVOICE_METHOD CRtVoiceEngineManager::DeleteExtraChannel(int channel) {
    FORWARD_CODE(DeleteExtraChannel(channel));
}
int RTVOICE_METHOD CRtVoiceEngineManager::GetReceiveCodec(int channel, CodecInst* codec) {
    FORWARD_CODE(GetReceiveCodec(channel, codec));
}
int RTVOICE_METHOD CRtVoiceEngineManager::SetReceiveCodec(int channel, CodecInst codec) {
    FORWARD_CODE(SetReceiveCodec(channel, codec));
}
// The channel argument is dropped: the codec always goes to the main channel.
int RTVOICE_METHOD CRtVoiceEngineManager::SetSendCodec(int, CodecInst codec) {
    FORWARD_CODE(SetSendCodec(codec));
}
int RTVOICE_METHOD CRtVoiceEngineManager::GetSendCodec(int, CodecInst* codec) {
    FORWARD_CODE(GetSendCodec(codec));
}
int RTVOICE_METHOD CRtVoiceEngineManager::StartPlayout(int channel) { FORWARD_CODE(StartPlayout(channel)); }
int RTVOICE_METHOD CRtVoiceEngineManager::StartSend(int) { FORWARD_CODE(StartSend()); }
int RTVOICE_METHOD CRtVoiceEngineManager::SetSendBlocked(int blocked) { FORWARD_CODE(SetSendBlocked(blocked)); }
int RTVOICE_METHOD CRtVoiceEngineManager::SetReceiveBlocked(int blocked) {
    FORWARD_CODE(SetReceiveBlocked(blocked));
}
int RTVOICE_METHOD CRtVoiceEngineManager::StopPlayout(int channel) { FORWARD_CODE(StopPlayout(channel)); }
int RTVOICE_METHOD CRtVoiceEngineManager::StopSend(int channel) { FORWARD_CODE(StopSend(channel)); }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved31(int, int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved32(int, int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved33(int, int, int, int, int, int) { return 0; }
// Indices are reduced to their low 16 bits on the way in; the third
// argument is ignored.
int RTVOICE_METHOD CRtVoiceEngineManager::SetAudioDevices(int recordingDevice, int playoutDevice, int) {
    FORWARD_CODE(SetAudioDevices(static_cast<unsigned short>(recordingDevice),
                                 static_cast<unsigned short>(playoutDevice)));
}
int RTVOICE_METHOD CRtVoiceEngineManager::AudioDevicesAvailable() { FORWARD_QUERY(AudioDevicesAvailable()); }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved36() { return 0; }

// The engine writes the level only when it has one to give (not while the
// send gate is closed); what it leaves untouched reads as 0.
int RTVOICE_METHOD CRtVoiceEngineManager::GetSpeechLevel(int input) {
    unsigned short level = 0;
    if (engine != nullptr) engine->GetSpeechLevel(&level, input);
    return level;
}

int RTVOICE_METHOD CRtVoiceEngineManager::GetVolume(int microphone) {
    unsigned short volume = 0;
    if (engine != nullptr) engine->GetVolume(&volume, microphone);
    return volume;
}

int RTVOICE_METHOD CRtVoiceEngineManager::SetVolume(unsigned int volume, int microphone) {
    FORWARD_CODE(SetVolume(volume, microphone));
}
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved40() { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved41(int, int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved42(int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved43(int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved44() { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved45(int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved46(int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved47() { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved48() { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::SetLocalSSRC(unsigned int ssrc) { FORWARD_CODE(SetLocalSSRC(ssrc)); }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved50(int a, int b) { FORWARD_CODE(Reserved50(a, b)); }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved51(int a, int b) { FORWARD_CODE(Reserved51(a, b)); }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved52(int, int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved53(int, int) { return 0; }
int RTVOICE_METHOD CRtVoiceEngineManager::ReceivePacket(int channel, const void* data, int length) {
    FORWARD_CODE(ReceivePacket(channel, data, length));
}
int RTVOICE_METHOD CRtVoiceEngineManager::Reserved55() { return 0; }

#undef FORWARD_CODE
#undef FORWARD_QUERY

int RTVOICE_METHOD CRtVoiceEngineManager::SetTransport(IVETransport* applicationTransport) {
    transport = applicationTransport;
    return RTV_OK;
}

int RTVOICE_METHOD CRtVoiceEngineManager::Reserved58() { return 0; }

int RTVOICE_METHOD CRtVoiceEngineManager::SetFramePairing(int enabled) {
    framePairing = enabled;
    return RTV_OK;
}
