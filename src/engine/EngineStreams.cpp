// Start-up, the main channel, extra channels, the two streams and their
// gates, and the local SSRC.
//
// Only the main channel is connected to the packet paths. StartSend
// registers the engine as its external transport and the tap as its
// recording processor; StopSend undoes only the transport, DeleteChannel
// both. The receive gate opens with StartPlayout and no stop closes it.
#include <string.h>

#include "engine/CKovoWebRtcEngine.h"
#include "engine/CKovoWebRtc_media_process.h"

int CKovoWebRtcEngine::Init(IVETransport* applicationTransport) {
    if (applicationTransport == nullptr) return RTV_ERR_NO_TRANSPORT;
    transport = applicationTransport;
    {
        // The send thread may still hold a first frame in the buffer: forget
        // it together with the bytes, so no pair is built from zeroed data.
        CCriticalSectionScope guard(lock);
        if (!pairBuffer) pairBuffer.reset(new uint8_t[kPairBufferSize]);
        memset(pairBuffer.get(), 0, kPairBufferSize);
        ResetPairing();
    }
    const int result = voeBase->Init(nullptr);
    if (result != 0) return result;
    const int codecResult = SelectDefaultCodec();
    if (codecResult != RTV_OK) return codecResult;
    sharedTap->ResetFrames();
    return RTV_OK;
}

void CKovoWebRtcEngine::SetFramePairing(int enabled) { framePairing = enabled; }

int CKovoWebRtcEngine::CreateChannel() {
    // An earlier main channel is not deleted; the new one replaces it here
    // and the old one lives on in the voice engine.
    mainChannel = voeBase->CreateChannel();
    const int channel = mainChannel;
    if (channel < 0) return channel;
    SelectDefaultCodec();
    codec.rate = 15000;
    if (voeCodec->SetSendCodec(channel, codec) != 0) return RTV_ERR_STREAM;
    return channel;
}

int CKovoWebRtcEngine::CreateExtraChannel() {
    const int channel = voeBase->CreateChannel();
    if (channel >= 0 && voeNetwork != nullptr) voeNetwork->RegisterExternalTransport(channel, *this);
    return channel;
}

// The argument names only the channel whose registrations are dropped; the
// stop and the deletion act on the main channel.
int CKovoWebRtcEngine::DeleteChannel(int channel) {
    if (mainChannel < 0) return RTV_ERR_FAILED;
    StopSend(mainChannel);
    if (voeBase == nullptr) return RTV_OK;
    voeExternalMedia->DeRegisterExternalMediaProcessing(channel, webrtc::kRecordingPerChannel);
    voeNetwork->DeRegisterExternalTransport(channel);
    if (voeBase->DeleteChannel(mainChannel) != 0) return RTV_ERR_FAILED;
    mainChannel = -1;
    return RTV_OK;
}

int CKovoWebRtcEngine::DeleteExtraChannel(int channel) {
    if (channel < 0) return RTV_ERR_FAILED;
    StopPlayout(channel);
    if (voeBase == nullptr) return RTV_OK;
    voeNetwork->DeRegisterExternalTransport(channel);
    return voeBase->DeleteChannel(channel) != 0 ? RTV_ERR_FAILED : RTV_OK;
}

int CKovoWebRtcEngine::StartSend() {
    const int channel = mainChannel;
    if (channel < 0) return RTV_ERR_NO_CHANNEL;
    if (voeNetwork->RegisterExternalTransport(channel, *this) != 0) {
        voeBase->StopPlayout(channel);
        return RTV_ERR_STREAM;
    }
    sharedTap->ResetFrames();
    if (voeBase->StartSend(channel) != 0) {
        // The transport registration stays in place.
        voeBase->StopPlayout(channel);
        voeBase->StopSend(channel);
        return RTV_ERR_STREAM;
    }
    // A refused tap leaves the voice engine sending behind a closed gate.
    if (voeExternalMedia->RegisterExternalMediaProcessing(channel, webrtc::kRecordingPerChannel,
                                                          *sharedTap) != 0) {
        return RTV_ERR_STREAM;
    }
    sendBlocked = 0;
    return RTV_OK;
}

int CKovoWebRtcEngine::StartPlayout(int channel) {
    if (channel < 0) return RTV_ERR_NO_CHANNEL;
    if (voeBase->StartPlayout(channel) != 0) {
        voeBase->StopPlayout(channel);
        return RTV_ERR_STREAM;
    }
    receiveBlocked = 0;
    return RTV_OK;
}

// Held under the engine lock throughout, so a packet in flight completes
// before the gate closes and none starts until it has.
int CKovoWebRtcEngine::StopSend(int channel) {
    CCriticalSectionScope guard(lock);
    if (channel < 0) return RTV_OK;
    if (voeBase == nullptr) return RTV_OK;
    // Stopping the send stream stops the channel's playout too.
    voeBase->StopPlayout(channel);
    if (voeBase->StopSend(channel) != 0) {
        voeBase->StopSend(channel);
        return RTV_ERR_STREAM;
    }
    voeNetwork->DeRegisterExternalTransport(mainChannel);
    sendBlocked = 1;
    return RTV_OK;
}

int CKovoWebRtcEngine::StopPlayout(int channel) {
    if (channel < 0 || voeBase == nullptr) return RTV_OK;
    if (voeBase->StopPlayout(channel) != 0) {
        voeBase->StopPlayout(channel);
        return RTV_ERR_STREAM;
    }
    return RTV_OK;
}

int CKovoWebRtcEngine::SetSendBlocked(int blocked) {
    sendBlocked = blocked;
    return RTV_OK;
}

int CKovoWebRtcEngine::SetReceiveBlocked(int blocked) {
    receiveBlocked = blocked;
    return RTV_OK;
}

int CKovoWebRtcEngine::SetLocalSSRC(unsigned int ssrc) {
    CCriticalSectionScope guard(lock);
    localSSRC = ssrc;
    return RTV_OK;
}

int CKovoWebRtcEngine::Reserved50(int, int) { return RTV_OK; }

int CKovoWebRtcEngine::Reserved51(int, int) { return RTV_OK; }
