// Construction, binding to the voice engine, release and destruction.
#include "engine/CKovoWebRtcEngine.h"

#include <string.h>

CKovoWebRtcEngine::CKovoWebRtcEngine()
    : voiceEngine(nullptr),
      voeBase(nullptr),
      voeAudioProcessing(nullptr),
      voeCodec(nullptr),
      voeExternalMedia(nullptr),
      voeFile(nullptr),
      voeHardware(nullptr),
      voeNetwork(nullptr),
      voeVolumeControl(nullptr),
      sidLength(0),
      transport(nullptr),
      recordingDevice(0),
      playoutDevice(0),
      mainChannel(0),
      localSSRC(0),
      receiveBlocked(1),
      sendBlocked(1),
      pairCount(0),
      pairFirstLength(0),
      pairLevel(0),
      pairSilent(0),
      framePairing(1) {
    // Only Init selects a codec; until then the record reads as zeros rather
    // than whatever the allocator left behind.
    memset(&codec, 0, sizeof(codec));
}

CKovoWebRtcEngine::~CKovoWebRtcEngine() {
    // The owner has released the voice engine already, so none of these
    // reaches it; they only leave the channel state consistent.
    DeleteExtraChannel(0);
    DeleteExtraChannel(1);
    DeleteExtraChannel(2);
    DeleteChannel(mainChannel);
    ReleaseVoiceEngine();
    pairBuffer.reset();
}

int CKovoWebRtcEngine::BindVoiceEngine() {
    if (voiceEngine != nullptr) return RTV_OK;
    voiceEngine = webrtc::VoiceEngine::Create();
    if (voiceEngine == nullptr) return RTV_ERR_STREAM;
    // Each interface is kept as the voice engine gives it.
    voeBase = webrtc::VoEBase::GetInterface(voiceEngine);
    voeAudioProcessing = webrtc::VoEAudioProcessing::GetInterface(voiceEngine);
    voeCodec = webrtc::VoECodec::GetInterface(voiceEngine);
    voeExternalMedia = webrtc::VoEExternalMedia::GetInterface(voiceEngine);
    voeFile = webrtc::VoEFile::GetInterface(voiceEngine);
    voeHardware = webrtc::VoEHardware::GetInterface(voiceEngine);
    voeNetwork = webrtc::VoENetwork::GetInterface(voiceEngine);
    voeVolumeControl = webrtc::VoEVolumeControl::GetInterface(voiceEngine);
    return RTV_OK;
}

namespace {
template <class Api>
void ReleaseInterface(Api*& api) {
    if (api != nullptr) api->Release();
    api = nullptr;
}
}  // namespace

int CKovoWebRtcEngine::ReleaseVoiceEngine() {
    if (voiceEngine == nullptr) return RTV_OK;
    ReleaseInterface(voeBase);
    ReleaseInterface(voeAudioProcessing);
    ReleaseInterface(voeCodec);
    ReleaseInterface(voeExternalMedia);
    ReleaseInterface(voeFile);
    ReleaseInterface(voeHardware);
    ReleaseInterface(voeNetwork);
    ReleaseInterface(voeVolumeControl);
    // Destroys the voice engine whatever references remain; its threads
    // have stopped when this returns, and the pointer is null.
    webrtc::VoiceEngine::Delete(voiceEngine, true);
    voiceEngine = nullptr;
    return RTV_OK;
}

void CKovoWebRtcEngine::CallbackOnError(int, int) {}
