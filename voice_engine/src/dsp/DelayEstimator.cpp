#include "DelayEstimator.h"

namespace voe {
namespace media {

DelayEstimator::DelayEstimator(int initialMs) : targetMs_(initialMs)
{
    for (double& w : weight_) w = 0;
}

void DelayEstimator::ForgetBase() { minima_.clear(); }

void DelayEstimator::Update(int64_t transitMs, int64_t arrivalMs)
{
    while (!minima_.empty() && minima_.back().second >= transitMs) minima_.pop_back();
    minima_.emplace_back(arrivalMs, transitMs);
    while (minima_.front().first < arrivalMs - kBaseWindowMs) minima_.pop_front();
    const int64_t relative = transitMs - minima_.front().second;
    int bin = static_cast<int>(relative / kBinMs);
    if (bin >= kBins) bin = kBins - 1;
    for (double& w : weight_) w *= kForget;
    weight_[bin] += 1.0;
    total_ = total_ * kForget + 1.0;
    Recompute();
}

void DelayEstimator::Recompute()
{
    const double wanted = total_ * kPercentile;
    double sum = 0;
    int bin = 0;
    for (; bin < kBins - 1; ++bin) {
        sum += weight_[bin];
        if (sum >= wanted) break;
    }
    targetMs_ = bin * kBinMs + kMarginMs;
}

}  // namespace media
}  // namespace voe
