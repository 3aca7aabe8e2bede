#include "CaptureProcessor.h"

namespace voe {

namespace {
// Voice when a block's mean square exceeds this (about -50 dBFS).
constexpr long long kVoiceEnergy = 100LL * 100LL;
constexpr int kHangoverBlocks = 5;
}  // namespace

CaptureProcessor::CaptureProcessor() {}
CaptureProcessor::~CaptureProcessor() {}

bool CaptureProcessor::SetNs(bool enable, webrtc::NsModes mode) {
    if (enable && !VOICE_ENGINE_FULL) return false;
    ns_ = enable;
    if (mode != webrtc::kNsUnchanged) nsMode_ = mode;
    return true;
}

bool CaptureProcessor::SetAgc(bool enable, webrtc::AgcModes mode) {
    if (enable && !VOICE_ENGINE_FULL) return false;
    agc_ = enable;
    if (mode != webrtc::kAgcUnchanged) agcMode_ = mode;
    return true;
}

bool CaptureProcessor::SetEc(bool enable, webrtc::EcModes mode) {
    if (enable && !VOICE_ENGINE_FULL) return false;
    ec_ = enable;
    if (mode != webrtc::kEcUnchanged) ecMode_ = mode;
    return true;
}

bool CaptureProcessor::ProcessCapture(int16_t block[kBlockSamples]) {
    long long energy = 0;
    for (int i = 0; i < kBlockSamples; ++i) energy += static_cast<long long>(block[i]) * block[i];
    if (energy / kBlockSamples > kVoiceEnergy)
        hangover_ = kHangoverBlocks;
    else if (hangover_ > 0)
        --hangover_;
    return hangover_ > 0;
}

void CaptureProcessor::FeedPlayout(const int16_t*) {}

}  // namespace voe
