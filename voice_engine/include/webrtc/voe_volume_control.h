#ifndef WEBRTC_VOE_VOLUME_CONTROL_H
#define WEBRTC_VOE_VOLUME_CONTROL_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

// Volumes and speech levels; the scales are documented by the engine.
class VoEVolumeControl {
public:
    VOICE_ENGINE_API static VoEVolumeControl* GetInterface(VoiceEngine* voiceEngine);
    virtual int Release() = 0;

    virtual int SetSpeakerVolume(unsigned int volume) = 0;
    virtual int GetSpeakerVolume(unsigned int& volume) = 0;
    virtual int SetMicVolume(unsigned int volume) = 0;
    virtual int GetMicVolume(unsigned int& volume) = 0;
    virtual int GetSpeechInputLevel(unsigned int& level) = 0;
    virtual int GetSpeechOutputLevel(int channel, unsigned int& level) = 0;

protected:
    VoEVolumeControl() {}
    virtual ~VoEVolumeControl() {}
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_VOLUME_CONTROL_H
