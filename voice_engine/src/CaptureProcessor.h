// Audio processing of the captured signal: noise suppression, gain control
// and echo control, each switched on and off at run time, and the voice
// activity decision for the send codecs. The echo canceller takes the
// played-out signal as its reference (FeedPlayout, once per tick, before the
// next capture). Used under the engine's state lock.
#ifndef VOICE_ENGINE_CAPTUREPROCESSOR_H
#define VOICE_ENGINE_CAPTUREPROCESSOR_H

#include <cstdint>

#include "AudioDevice.h"
#include "webrtc/common_types.h"

namespace voe {

class CaptureProcessor {
public:
    CaptureProcessor();
    ~CaptureProcessor();
    CaptureProcessor(const CaptureProcessor&) = delete;
    CaptureProcessor& operator=(const CaptureProcessor&) = delete;

    // False when the engine cannot do it (the reduced engine processes
    // nothing); switching off always works.
    bool SetNs(bool enable, webrtc::NsModes mode);
    bool SetAgc(bool enable, webrtc::AgcModes mode);
    bool SetEc(bool enable, webrtc::EcModes mode);
    void GetNs(bool& enabled, webrtc::NsModes& mode) const { enabled = ns_, mode = nsMode_; }
    void GetAgc(bool& enabled, webrtc::AgcModes& mode) const { enabled = agc_, mode = agcMode_; }
    void GetEc(bool& enabled, webrtc::EcModes& mode) const { enabled = ec_, mode = ecMode_; }

    // Processes one captured block in place; returns whether it holds voice.
    bool ProcessCapture(int16_t block[kBlockSamples]);
    void FeedPlayout(const int16_t block[kBlockSamples]);

private:
    bool ns_ = false;
    bool agc_ = false;
    bool ec_ = false;
    webrtc::NsModes nsMode_ = webrtc::kNsDefault;
    webrtc::AgcModes agcMode_ = webrtc::kAgcDefault;
    webrtc::EcModes ecMode_ = webrtc::kEcDefault;
    int hangover_ = 0;
};

}  // namespace voe

#endif  // VOICE_ENGINE_CAPTUREPROCESSOR_H
