// The delay a jitter buffer should hold, learnt from packet arrivals.
//
// Each packet's relative delay is its transit time (arrival minus the
// time its timestamp stands for) above the smallest transit of the last
// kBaseWindowMs: how much later than the quickest recent packet it came.
// The relative delays go into a histogram of 10 ms bins whose weights fade
// by kForget per packet; the target is the delay below which kPercentile of
// the weight lies, plus kMarginMs. So the target follows a high percentile
// of recent jitter, and a spike that has passed loses its weight within
// seconds (its delays stop coming once the window's minimum moved on to the
// spike's level, and what they left fades by kForget per packet).
#ifndef VOE_MEDIA_DELAY_ESTIMATOR_H
#define VOE_MEDIA_DELAY_ESTIMATOR_H

#include <stdint.h>

#include <deque>
#include <utility>

namespace voe {
namespace media {

class DelayEstimator {
public:
    static constexpr int kBinMs = 10;
    static constexpr int kBins = 200;            // 0 .. 2 s
    static constexpr double kForget = 0.97;      // per packet: half weight after 23
    static constexpr double kPercentile = 0.95;
    static constexpr int kMarginMs = 10;
    static constexpr int64_t kBaseWindowMs = 1000;

    // initialMs: the target before any packet came.
    explicit DelayEstimator(int initialMs);

    // One packet: its transit time in ms (any constant offset) and arrival.
    void Update(int64_t transitMs, int64_t arrivalMs);
    // Forgets the transit minimum (a new stream on another time base); the
    // histogram, which holds only relative delays, stays.
    void ForgetBase();
    int TargetMs() const { return targetMs_; }

private:
    void Recompute();

    int targetMs_;
    // Candidates for the window's minimum transit: (arrival, transit), with
    // transits rising from front to back.
    std::deque<std::pair<int64_t, int64_t>> minima_;
    double weight_[kBins];
    double total_ = 0;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_DELAY_ESTIMATOR_H
