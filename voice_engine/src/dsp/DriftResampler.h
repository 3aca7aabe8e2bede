// Resamples a stream by a ratio a little off 1 (a clock drift of up to a
// few parts per thousand): each output sample is the input at a position
// that advances by 1 / (1 + slope) per sample, interpolated by a windowed
// sinc of 16 taps (128 phases, linear between them). At slope 0 the
// output is the input sample for sample, each given out once the
// kTaps / 2 samples after it have come; the ratio may change at any time
// without a jump (the position runs on).
#ifndef VOE_DSP_DRIFT_RESAMPLER_H
#define VOE_DSP_DRIFT_RESAMPLER_H

#include <stdint.h>

#include <vector>

namespace voe {
namespace dsp {

class DriftResampler {
public:
    static constexpr int kTaps = 16;
    static constexpr int kLatency = kTaps / 2 - 1;
    static constexpr int kPhases = 128;

    DriftResampler();
    // The output gives (1 + slope) samples per input sample.
    void SetSlope(double slope);
    double Slope() const { return slope_; }
    // Converts n input samples; writes at most maxOut and returns how many.
    int Process(const int16_t* in, int n, int16_t* out, int maxOut);
    void Reset();

private:
    std::vector<float> table_;  // (kPhases + 1) x kTaps
    std::vector<float> buffer_;
    double position_ = kLatency;  // of the next output, in buffer_
    double step_ = 1.0;
    double slope_ = 0;
};

}  // namespace dsp
}  // namespace voe

#endif  // VOE_DSP_DRIFT_RESAMPLER_H
