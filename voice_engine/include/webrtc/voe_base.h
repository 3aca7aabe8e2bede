#ifndef WEBRTC_VOE_BASE_H
#define WEBRTC_VOE_BASE_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

// Start-up, channels and streams. Results: 0 success, -1 failure.
class VoEBase {
public:
    VOICE_ENGINE_API static VoEBase* GetInterface(VoiceEngine* voiceEngine);
    // Gives back one reference; returns the references left, -1 on error.
    virtual int Release() = 0;

    virtual int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) = 0;
    virtual int DeRegisterVoiceEngineObserver() = 0;
    // Initialises the engine; may be called again. Only null (the engine's
    // own devices) is accepted for externalAdm.
    virtual int Init(AudioDeviceModule* externalAdm = 0) = 0;
    virtual int Terminate() = 0;
    // A new channel number (0 or more), or -1.
    virtual int CreateChannel() = 0;
    virtual int DeleteChannel(int channel) = 0;
    virtual int StartReceive(int channel) = 0;
    virtual int StopReceive(int channel) = 0;
    virtual int StartPlayout(int channel) = 0;
    virtual int StopPlayout(int channel) = 0;
    virtual int StartSend(int channel) = 0;
    virtual int StopSend(int channel) = 0;

protected:
    VoEBase() {}
    virtual ~VoEBase() {}
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_BASE_H
