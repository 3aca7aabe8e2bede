// Whether an adaptive echo filter has diverged: its output (the capture
// with the estimated echo taken out) is louder than the capture itself.
// A filter that models the echo never adds energy; one whose taps no longer
// fit the path (the delay moved, the clocks slid) subtracts a signal that
// is not there and so adds it.
//
// Per frame the energies of the capture and of the output are smoothed
// (time constant about kSmoothingFrames frames). The filter counts as
// diverged once the smoothed output exceeds the smoothed capture by
// kMarginDb for kHoldFrames frames in a row while the capture is above
// kFloor (silence says nothing). After a report the counting starts anew.
#ifndef VOE_DSP_ECHO_DIVERGENCE_H
#define VOE_DSP_ECHO_DIVERGENCE_H

#include <stdint.h>

namespace voe {
namespace dsp {

class EchoDivergence {
public:
    static constexpr double kMarginDb = 2.0;
    static constexpr int kSmoothingFrames = 10;
    static constexpr int kHoldFrames = 20;
    static constexpr double kFloor = 100.0 * 100.0;  // mean square, about -50 dBFS

    // One frame of n samples: the capture and the canceller's output.
    // Returns true when the filter is found diverged at this frame.
    bool Update(const int16_t* capture, const int16_t* output, int n);
    void Reset();
    int Reports() const { return reports_; }

private:
    double capture_ = 0, output_ = 0;
    int over_ = 0;
    int reports_ = 0;
};

}  // namespace dsp
}  // namespace voe

#endif  // VOE_DSP_ECHO_DIVERGENCE_H
