// How fast two sample clocks slide against each other, from positions
// taken over time: at capture sample x, the other stream stood at x + y
// (y: its offset, such as the echo's delay, in samples). The slope of y
// over x is the drift: the other clock runs at (1 + slope) times the
// capture's. A laptop's speaker and microphone, or a loopback that adjusts
// its rate, differ by some 10 to 1000 parts per million.
//
// - The slope is a least-squares fit over the recent points, whose weights
//   fade with kForgetSamples of capture (so the estimate follows a slow
//   change and one point moves it little: no jumps).
// - A jump of y by more than kJumpSamples from the fit (a device dropped or
//   padded audio) is no drift: the fit starts again from that point, and
//   the last slope stays until the new fit spans kMinSpanSamples.
// - The slope is taken only when the fit tells it from no drift: beyond
//   three of its standard errors (from the points' scatter about the fit)
//   and kMinSlope; before, and beyond kMaxSlope, 0 stays (the delay
//   estimates scatter by a few samples, so a drift of 10 ppm needs a long
//   fit to show).
#ifndef VOE_DSP_ECHO_DRIFT_H
#define VOE_DSP_ECHO_DRIFT_H

#include <stdint.h>

namespace voe {
namespace dsp {

class EchoDrift {
public:
    static constexpr double kForgetSamples = 16000.0 * 20;  // 20 s
    static constexpr double kMinSpanSamples = 16000.0 * 4;
    static constexpr double kJumpSamples = 48;
    static constexpr double kMaxSlope = 2e-3;
    static constexpr double kMinSlope = 10e-6;

    // Another fade and span: a fit over less time follows a drift that
    // changes (a loopback that adjusts its rate keeps changing it), where
    // the readings scatter little.
    explicit EchoDrift(double forgetSamples = kForgetSamples, double minSpanSamples = kMinSpanSamples)
        : forget_(forgetSamples), minSpan_(minSpanSamples) {}

    void Add(int64_t x, double y);
    // The drift (0 while unknown): parts of one, positive when y grows.
    double Slope() const { return slope_; }
    int Restarts() const { return restarts_; }
    void Reset();

private:
    double forget_, minSpan_;
    bool started_ = false;
    int64_t x0_ = 0, first_ = 0, last_ = 0;
    double sw_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0, syy_ = 0;
    double slope_ = 0;
    int restarts_ = 0;
};

}  // namespace dsp
}  // namespace voe

#endif  // VOE_DSP_ECHO_DRIFT_H
