// Audio devices, volumes, speech levels and the audio-processing switches.
// Setters report refusal as 10001 (the volume setter reports nothing);
// getters answer from a value prepared as zero or false, whether or not the
// voice engine's query succeeded.
#include "engine/CKovoWebRtcEngine.h"

int CKovoWebRtcEngine::SetAudioDevices(unsigned short recordingIndex, unsigned short playoutIndex) {
    // Recorded before the voice engine is asked, accepted or not.
    playoutDevice = playoutIndex;
    recordingDevice = recordingIndex;
    if (voeHardware->SetRecordingDevice(recordingDevice, webrtc::kStereoBoth) != 0) {
        return RTV_ERR_FAILED;
    }
    if (voeHardware->SetPlayoutDevice(playoutDevice) != 0) return RTV_ERR_FAILED;
    return AudioDevicesAvailable() == 1 ? RTV_OK : RTV_ERR_DEVICES_UNAVAILABLE;
}

int CKovoWebRtcEngine::AudioDevicesAvailable() {
    bool recording = false;
    bool playout = false;
    voeHardware->GetRecordingDeviceStatus(recording);
    voeHardware->GetPlayoutDeviceStatus(playout);
    return recording && playout ? 1 : 0;
}

int CKovoWebRtcEngine::SetVolume(unsigned int volume, int microphone) {
    if (microphone != 0) {
        voeVolumeControl->SetMicVolume(volume);
    } else {
        voeVolumeControl->SetSpeakerVolume(volume);
    }
    return RTV_OK;
}

int CKovoWebRtcEngine::GetVolume(unsigned short* out, int microphone) {
    unsigned int volume = 0;
    if (microphone != 0) {
        voeVolumeControl->GetMicVolume(volume);
    } else {
        voeVolumeControl->GetSpeakerVolume(volume);
    }
    if (out != nullptr) *out = static_cast<unsigned short>(volume);
    return RTV_OK;
}

// Nothing is read, and nothing written, while the send gate is closed.
int CKovoWebRtcEngine::GetSpeechLevel(unsigned short* out, int input) {
    if (sendBlocked != 0) return RTV_OK;
    unsigned int level = 0;
    if (input != 0) {
        voeVolumeControl->GetSpeechInputLevel(level);
    } else {
        voeVolumeControl->GetSpeechOutputLevel(mainChannel, level);
    }
    if (out != nullptr) *out = static_cast<unsigned short>(level);
    return RTV_OK;
}

// Mode 0 of each switch leaves the voice engine's mode unchanged, so only
// on/off is ever set.
int CKovoWebRtcEngine::SetEcStatus(int enable) {
    return voeAudioProcessing->SetEcStatus(enable != 0, webrtc::kEcUnchanged) != 0 ? RTV_ERR_FAILED
                                                                                  : RTV_OK;
}

int CKovoWebRtcEngine::SetNsStatus(int enable) {
    return voeAudioProcessing->SetNsStatus(enable != 0, webrtc::kNsUnchanged) != 0 ? RTV_ERR_FAILED
                                                                                  : RTV_OK;
}

int CKovoWebRtcEngine::SetAgcStatus(int enable) {
    return voeAudioProcessing->SetAgcStatus(enable != 0, webrtc::kAgcUnchanged) != 0
               ? RTV_ERR_FAILED
               : RTV_OK;
}

int CKovoWebRtcEngine::GetEcStatus() {
    bool enabled = false;
    webrtc::EcModes mode = webrtc::kEcUnchanged;
    voeAudioProcessing->GetEcStatus(enabled, mode);
    return enabled ? 1 : 0;
}

int CKovoWebRtcEngine::GetAgcStatus() {
    bool enabled = false;
    webrtc::AgcModes mode = webrtc::kAgcUnchanged;
    voeAudioProcessing->GetAgcStatus(enabled, mode);
    return enabled ? 1 : 0;
}
