#include "CaptureProcessor.h"

namespace voe {

namespace {
// The echo's spread the canceller follows: the processor aligns the
// reference with the echo's delay (device latency and distance) and gives
// the filter a lead of 24 ms ahead of it, so 96 ms leave 72 ms of room
// response. The canceller's cost grows with it (128 ms before the
// alignment, which had to cover the device latency too).
constexpr int kEchoTailMs = 96;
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
