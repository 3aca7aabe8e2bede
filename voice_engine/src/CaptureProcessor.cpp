#include "CaptureProcessor.h"

namespace voe {

namespace {
// The echo's spread the canceller follows: the processor aligns the
// reference with the echo's delay (device latency and distance) and gives
// the filter a lead of 8 ms ahead of it, so 48 ms leave 40 ms of room
// response (24 ms where the echo drifted to the far end of its window
// before the alignment moves). Fewer taps converge sooner: on a pure delay
// the canceller takes 25 dB off within about 2 s of the alignment where
// 96 ms behind a 24 ms lead took about 3.5 s, and it recovers as much
// sooner from a device fault that put its taps out of place; what is left
// of a longer room response the residual echo suppressor takes. The
// canceller's cost grows with it (128 ms before the alignment, which had
// to cover the device latency too; 96 ms before this).
constexpr int kEchoTailMs = media::AudioProcessor::kAlignedTailMs;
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
