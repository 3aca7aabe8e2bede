// The voice engine object and its sub-APIs. A user creates an engine, takes
// the sub-API interfaces it needs with GetInterface (each counts one
// reference, given back with Release), and destroys the engine with Delete.
#ifndef WEBRTC_VOICE_ENGINE_H
#define WEBRTC_VOICE_ENGINE_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine {
public:
    // A new engine with no thread running, or null.
    VOICE_ENGINE_API static VoiceEngine* Create();
    // Stops and joins every thread of the engine, frees it and nulls the
    // pointer; no callback runs after it returns. Without ignoreRefCounters
    // it refuses (false) while sub-API references are outstanding.
    VOICE_ENGINE_API static bool Delete(VoiceEngine*& voiceEngine, bool ignoreRefCounters = false);

protected:
    VoiceEngine() {}
    virtual ~VoiceEngine() {}
};

}  // namespace webrtc

#include "webrtc/voe_base.h"
#include "webrtc/voe_audio_processing.h"
#include "webrtc/voe_codec.h"
#include "webrtc/voe_external_media.h"
#include "webrtc/voe_file.h"
#include "webrtc/voe_hardware.h"
#include "webrtc/voe_network.h"
#include "webrtc/voe_volume_control.h"

#endif  // WEBRTC_VOICE_ENGINE_H
