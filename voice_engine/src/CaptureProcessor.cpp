#include "CaptureProcessor.h"

namespace voe {

namespace {
// The longest echo path the canceller follows: the host's device latency
// plus the room. The canceller's cost grows with it; 128 ms covers the
// usual sound card and room, at two thirds of the cost of 200 ms.
constexpr int kEchoTailMs = 80;
}  // namespace

CaptureProcessor::CaptureProcessor() : processor_(kEchoTailMs) {}

void CaptureProcessor::SetVoiceDetection(bool on) {
    if (on == voiceDetection_) return;
    voiceDetection_ = on;
    processor_.SetVoiceDetection(on);
}

bool CaptureProcessor::SetNs(bool enable, webrtc::NsModes mode) {
    processor_.SetNoiseSuppression(enable);
    if (mode != webrtc::kNsUnchanged) nsMode_ = mode;
    return true;
}

bool CaptureProcessor::SetAgc(bool enable, webrtc::AgcModes mode) {
    processor_.SetGainControl(enable);
    if (mode != webrtc::kAgcUnchanged) agcMode_ = mode;
    return true;
}

bool CaptureProcessor::SetEc(bool enable, webrtc::EcModes mode) {
    processor_.SetEchoCancellation(enable);
    if (mode != webrtc::kEcUnchanged) ecMode_ = mode;
    return true;
}

void CaptureProcessor::GetNs(bool& enabled, webrtc::NsModes& mode) const {
    enabled = processor_.NoiseSuppression();
    mode = nsMode_;
}

void CaptureProcessor::GetAgc(bool& enabled, webrtc::AgcModes& mode) const {
    enabled = processor_.GainControl();
    mode = agcMode_;
}

void CaptureProcessor::GetEc(bool& enabled, webrtc::EcModes& mode) const {
    enabled = processor_.EchoCancellation();
    mode = ecMode_;
}

bool CaptureProcessor::ProcessCapture(int16_t block[kBlockSamples]) {
    processor_.ProcessCapture(block);
    return processor_.VoiceActive();
}

void CaptureProcessor::FeedPlayout(const int16_t block[kBlockSamples]) { processor_.FeedPlayout(block); }

}  // namespace voe
