#include "ResidualEchoSuppressor.h"

#include <math.h>

#include <algorithm>

namespace voe {
namespace dsp {

void ResidualEchoSuppressor::Reset()
{
    detector_.Reset();
    gain_ = 1;
    hold_ = 0;
}

double ResidualEchoSuppressor::GainDb() const
{
    return 20 * log10(std::max(gain_, 1e-6));
}

void ResidualEchoSuppressor::Process(const int16_t* capture, const int16_t* reference, int16_t* output,
                                     const int16_t* atEcho)
{
    if (capture == nullptr || reference == nullptr || output == nullptr) return;
    detector_.Update(capture, output, reference, atEcho);
    static const double floor = pow(10.0, kFloorDb / 20), attack = pow(10.0, -kAttackDb / 20),
                        holdFloor = pow(10.0, kHoldFloorDb / 20);
    double target = 1;
    const DoubleTalkDetector::Talk talk = detector_.State();
    if (talk == DoubleTalkDetector::kBoth || talk == DoubleTalkDetector::kNearOnly) hold_ = kNearHoldBlocks;
    else if (hold_ > 0) --hold_;
    if (talk == DoubleTalkDetector::kFarOnly || talk == DoubleTalkDetector::kBoth) {
        const double echo = std::max(detector_.EchoLevel(), 1e-9);
        const double r = std::max(detector_.NearLevel(), 0.0) / echo;
        target = std::max(r / sqrt(1 + r * r), hold_ > 0 ? holdFloor : floor);
    }
    const double next = target >= gain_ ? target : std::max(target, gain_ * attack);
    const double step = (next - gain_) / kBlockSamples;
    for (int i = 0; i < kBlockSamples; ++i) {
        const double g = gain_ + step * (i + 1);
        output[i] = static_cast<int16_t>(lrint(output[i] * g));
    }
    gain_ = next;
}

}  // namespace dsp
}  // namespace voe
