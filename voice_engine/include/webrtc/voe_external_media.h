#ifndef WEBRTC_VOE_EXTERNAL_MEDIA_H
#define WEBRTC_VOE_EXTERNAL_MEDIA_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

// Hooks that see a channel's audio. With kRecordingPerChannel the object's
// Process receives every captured 10 ms block of the channel (160 samples at
// 16 kHz) before it is encoded, on the engine's capture thread.
class VoEExternalMedia {
public:
    VOICE_ENGINE_API static VoEExternalMedia* GetInterface(VoiceEngine* voiceEngine);
    virtual int Release() = 0;

    virtual int RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                                VoEMediaProcess& processObject) = 0;
    virtual int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) = 0;

protected:
    VoEExternalMedia() {}
    virtual ~VoEExternalMedia() {}
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_EXTERNAL_MEDIA_H
