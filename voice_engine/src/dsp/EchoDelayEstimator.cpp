#include "EchoDelayEstimator.h"

#include <math.h>
#include <stdlib.h>

namespace voe {
namespace dsp {

namespace {
constexpr int kRing = EchoDelayEstimator::kHistoryFrames + EchoDelayEstimator::kMaxLagFrames + 1;
// Fewer frames of history than this give no estimate.
constexpr int kMinFrames = 125;  // 0.5 s
// The reference's levels must vary by this much (standard deviation, dB)
// over the history: speech does by 10 dB and more, silence and steady
// noise do not.
constexpr double kMinActivityDb = 4.0;
}  // namespace

EchoDelayEstimator::EchoDelayEstimator() : ref_(kRing, 0.f), cap_(kRing, 0.f) {}

void EchoDelayEstimator::Reset() {
    *this = EchoDelayEstimator();
}

void EchoDelayEstimator::Feed(const int16_t* reference, const int16_t* capture, int n) {
    if (reference == nullptr || capture == nullptr) return;
    for (int i = 0; i < n; ++i) {
        const double r = double(reference[i]) - refLast_;
        const double c = double(capture[i]) - capLast_;
        refLast_ = reference[i];
        capLast_ = capture[i];
        refAcc_ += r * r;
        capAcc_ += c * c;
        if (++pending_ < kFrameSamples) continue;
        const int slot = frames_ % kRing;
        ref_[slot] = static_cast<float>(10.0 * log10(refAcc_ / kFrameSamples + 1.0));
        cap_[slot] = static_cast<float>(10.0 * log10(capAcc_ / kFrameSamples + 1.0));
        refAcc_ = capAcc_ = 0;
        pending_ = 0;
        ++frames_;
        if (++sinceUpdate_ >= kUpdateFrames) {
            sinceUpdate_ = 0;
            Update();
        }
    }
}

void EchoDelayEstimator::Update() {
    int n = frames_ - kMaxLagFrames;
    if (n > kHistoryFrames) n = kHistoryFrames;
    if (n < kMinFrames) return;
    const int end = frames_;  // frames end-n .. end-1 of the capture
    double capMean = 0, capVar = 0;
    for (int t = end - n; t < end; ++t) capMean += cap_[t % kRing];
    capMean /= n;
    for (int t = end - n; t < end; ++t) {
        const double d = cap_[t % kRing] - capMean;
        capVar += d * d;
    }
    double corr[kMaxLagFrames + 1];
    double refActivity = 0;
    for (int lag = 0; lag <= kMaxLagFrames; ++lag) {
        double refMean = 0, refVar = 0, cross = 0;
        for (int t = end - n; t < end; ++t) refMean += ref_[(t - lag) % kRing];
        refMean /= n;
        for (int t = end - n; t < end; ++t) {
            const double r = ref_[(t - lag) % kRing] - refMean;
            refVar += r * r;
            cross += r * (cap_[t % kRing] - capMean);
        }
        if (lag == 0) refActivity = sqrt(refVar / n);
        corr[lag] = refVar > 0 && capVar > 0 ? cross / sqrt(refVar * capVar) : 0;
    }
    if (refActivity < kMinActivityDb) {
        confidence_ = 0;
        return;
    }
    int best = 0;
    for (int lag = 1; lag <= kMaxLagFrames; ++lag)
        if (corr[lag] > corr[best]) best = lag;
    confidence_ = corr[best] > 0 ? corr[best] : 0;
    double offset = 0;
    if (best > 0 && best < kMaxLagFrames) {
        const double a = corr[best - 1], b = corr[best], c = corr[best + 1];
        const double denominator = a - 2 * b + c;
        if (denominator < 0) offset = 0.5 * (a - c) / denominator;
    }
    const bool repeated = candidate_ >= 0 && abs(best - candidate_) <= 1;
    candidate_ = best;
    if (confidence_ < kMinConfidence || !repeated) return;
    const int delay = static_cast<int>(lround((best + offset) * kFrameSamples));
    if (delay != delay_) ++changes_;
    delay_ = delay;
    ++takes_;
}

}  // namespace dsp
}  // namespace voe
