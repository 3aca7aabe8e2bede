#ifndef WEBRTC_VOE_FILE_H
#define WEBRTC_VOE_FILE_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

// File playback and recording. The library only acquires and releases it;
// files as devices are registered through voe_host.h.
class VoEFile {
public:
    VOICE_ENGINE_API static VoEFile* GetInterface(VoiceEngine* voiceEngine);
    virtual int Release() = 0;

protected:
    VoEFile() {}
    virtual ~VoEFile() {}
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_FILE_H
