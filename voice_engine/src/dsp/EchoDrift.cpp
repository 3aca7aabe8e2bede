#include "EchoDrift.h"

#include <math.h>

namespace voe {
namespace dsp {

void EchoDrift::Reset() {
    const int restarts = restarts_;
    *this = EchoDrift(forget_, minSpan_);
    restarts_ = restarts;
}

void EchoDrift::Add(int64_t x, double y) {
    if (started_ && x <= last_) return;
    if (started_ && sw_ > 0) {
        // Where the fit puts this point; far off, the offset jumped.
        const double d = sw_ * sxx_ - sx_ * sx_;
        const double b = d > 0 ? (sw_ * sxy_ - sx_ * sy_) / d : 0;
        const double a = (sy_ - b * sx_) / sw_;
        const double expected = a + b * double(x - x0_);
        if (fabs(y - expected) > kJumpSamples) {
            started_ = false;
            ++restarts_;
        }
    }
    if (!started_) {
        started_ = true;
        x0_ = first_ = last_ = x;
        sw_ = sx_ = sy_ = sxx_ = sxy_ = syy_ = 0;
    }
    // Fade the old points by the capture that passed since the last one;
    // positions count from x0_ to keep the sums small.
    const double fade = exp(-double(x - last_) / forget_);
    sw_ *= fade, sx_ *= fade, sy_ *= fade, sxx_ *= fade, sxy_ *= fade, syy_ *= fade;
    const double u = double(x - x0_);
    sw_ += 1, sx_ += u, sy_ += y, sxx_ += u * u, sxy_ += u * y, syy_ += y * y;
    last_ = x;
    if (double(x - first_) < minSpan_) return;
    const double d = sw_ * sxx_ - sx_ * sx_;
    if (d <= 0) return;
    const double b = (sw_ * sxy_ - sx_ * sy_) / d;
    // Scatter about the fit, and the slope's standard error from it.
    const double sxxc = sxx_ - sx_ * sx_ / sw_;
    const double syyc = syy_ - sy_ * sy_ / sw_;
    const double sxyc = sxy_ - sx_ * sy_ / sw_;
    if (sw_ <= 3 || sxxc <= 0) return;
    const double residual = (syyc - b * sxyc) / (sw_ - 2);
    const double error = sqrt(residual > 0 ? residual / sxxc : 0);
    if (fabs(b) <= kMaxSlope && fabs(b) > 3 * error && fabs(b) > kMinSlope) slope_ = b;
    else if (fabs(b) <= 3 * error) slope_ = 0;
}

}  // namespace dsp
}  // namespace voe
