#ifndef WEBRTC_VOE_AUDIO_PROCESSING_H
#define WEBRTC_VOE_AUDIO_PROCESSING_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

// Noise suppression, gain control and echo control of the engine as a whole.
// A mode of 0 (k..Unchanged) leaves the mode as it is.
class VoEAudioProcessing {
public:
    VOICE_ENGINE_API static VoEAudioProcessing* GetInterface(VoiceEngine* voiceEngine);
    virtual int Release() = 0;

    virtual int SetNsStatus(bool enable, NsModes mode = kNsUnchanged) = 0;
    virtual int GetNsStatus(bool& enabled, NsModes& mode) = 0;
    virtual int SetAgcStatus(bool enable, AgcModes mode = kAgcUnchanged) = 0;
    virtual int GetAgcStatus(bool& enabled, AgcModes& mode) = 0;
    virtual int SetEcStatus(bool enable, EcModes mode = kEcUnchanged) = 0;
    virtual int GetEcStatus(bool& enabled, EcModes& mode) = 0;

protected:
    VoEAudioProcessing() {}
    virtual ~VoEAudioProcessing() {}
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_AUDIO_PROCESSING_H
