// Audio processing of the captured signal, as the engine's sub-API sees
// it: noise suppression, gain control and echo control switched on and off
// with their modes kept, over the media module's AudioProcessor (the echo
// canceller takes the played-out signal, FeedPlayout once per tick, as its
// reference), and the voice activity decision for the send codecs. Used
// under the engine's state lock.
#ifndef VOICE_ENGINE_CAPTUREPROCESSOR_H
#define VOICE_ENGINE_CAPTUREPROCESSOR_H

#include <cstdint>

#include "device/AudioDevice.h"
#include "dsp/AudioProcessor.h"
#include "webrtc/common_types.h"

namespace voe {

class CaptureProcessor {
public:
    CaptureProcessor();

    bool SetNs(bool enable, webrtc::NsModes mode);
    bool SetAgc(bool enable, webrtc::AgcModes mode);
    bool SetEc(bool enable, webrtc::EcModes mode);
    void GetNs(bool& enabled, webrtc::NsModes& mode) const;
    void GetAgc(bool& enabled, webrtc::AgcModes& mode) const;
    void GetEc(bool& enabled, webrtc::EcModes& mode) const;

    // Whether a sending channel wants voice activity decisions; without,
    // the detector does not run (it costs a preprocessor pass per block).
    void SetVoiceDetection(bool on);
    // Processes one captured block in place; returns whether it holds voice
    // (true when detection is off).
    bool ProcessCapture(int16_t block[kBlockSamples]);
    void FeedPlayout(const int16_t block[kBlockSamples]);
    // What the devices reported of their faults (AudioDevice.h), for the
    // echo canceller's reference.
    void ShiftCapture(int samples) { processor_.ShiftCapture(samples); }
    void ShiftPlayout(int samples, int behind) { processor_.ShiftPlayout(samples, behind); }

private:
    media::AudioProcessor processor_;
    webrtc::NsModes nsMode_ = webrtc::kNsDefault;
    webrtc::AgcModes agcMode_ = webrtc::kAgcDefault;
    webrtc::EcModes ecMode_ = webrtc::kEcDefault;
    bool voiceDetection_ = false;
};

}  // namespace voe

#endif  // VOICE_ENGINE_CAPTUREPROCESSOR_H
