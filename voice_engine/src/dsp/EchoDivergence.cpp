#include "EchoDivergence.h"

#include <math.h>

namespace voe {
namespace dsp {

bool EchoDivergence::Update(const int16_t* capture, const int16_t* output, int n) {
    if (capture == nullptr || output == nullptr || n <= 0) return false;
    double c = 0, o = 0;
    for (int i = 0; i < n; ++i) {
        c += double(capture[i]) * capture[i];
        o += double(output[i]) * output[i];
    }
    const double a = 1.0 / kSmoothingFrames;
    capture_ += a * (c / n - capture_);
    output_ += a * (o / n - output_);
    static const double kMargin = pow(10.0, kMarginDb / 10.0);
    if (capture_ > kFloor && output_ > capture_ * kMargin) {
        if (++over_ >= kHoldFrames) {
            over_ = 0;
            output_ = capture_;
            ++reports_;
            return true;
        }
    } else {
        over_ = 0;
    }
    return false;
}

void EchoDivergence::Reset() {
    const int reports = reports_;
    *this = EchoDivergence();
    reports_ = reports;
}

}  // namespace dsp
}  // namespace voe
