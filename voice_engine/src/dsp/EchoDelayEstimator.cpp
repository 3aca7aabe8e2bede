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
    // The history in order: the capture's levels less their mean, and the
    // reference's from kMaxLagFrames earlier on, with running sums for the
    // mean and variance of each lag's window. As the capture's levels sum
    // to zero, the covariance at a lag is their plain product with the
    // reference's.
    float cap[kHistoryFrames], ref[kHistoryFrames + kMaxLagFrames];
    double sum[kHistoryFrames + kMaxLagFrames + 1], square[kHistoryFrames + kMaxLagFrames + 1];
    const int start = frames_ - n;  // first capture frame of the window
    double capMean = 0, capVar = 0;
    for (int t = 0; t < n; ++t) capMean += cap_[(start + t) % kRing];
    capMean /= n;
    for (int t = 0; t < n; ++t) {
        cap[t] = static_cast<float>(cap_[(start + t) % kRing] - capMean);
        capVar += double(cap[t]) * cap[t];
    }
    const int span = n + kMaxLagFrames;
    sum[0] = square[0] = 0;
    for (int k = 0; k < span; ++k) {
        ref[k] = ref_[(start - kMaxLagFrames + k) % kRing];
        sum[k + 1] = sum[k] + ref[k];
        square[k + 1] = square[k] + double(ref[k]) * ref[k];
    }
    double corr[kMaxLagFrames + 1];
    double refActivity = 0;
    for (int lag = 0; lag <= kMaxLagFrames; ++lag) {
        const int from = kMaxLagFrames - lag;  // ref[from + t] pairs with cap[t]
        const double mean = (sum[from + n] - sum[from]) / n;
        const double refVar = square[from + n] - square[from] - n * mean * mean;
        // Four running sums, which the compiler keeps in one vector.
        float part[4] = {0, 0, 0, 0};
        const float* r = ref + from;
        int t = 0;
        for (; t + 4 <= n; t += 4)
            for (int k = 0; k < 4; ++k) part[k] += r[t + k] * cap[t + k];
        for (; t < n; ++t) part[0] += r[t] * cap[t];
        const double cross = double(part[0]) + part[1] + part[2] + part[3];
        if (lag == 0) refActivity = sqrt(refVar > 0 ? refVar / n : 0);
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
