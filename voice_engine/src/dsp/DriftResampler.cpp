#include "DriftResampler.h"

#include <math.h>

#include <algorithm>

namespace voe {
namespace dsp {

DriftResampler::DriftResampler() : table_((kPhases + 1) * kTaps) {
    const double pi = 3.14159265358979323846;
    for (int p = 0; p <= kPhases; ++p) {
        const double f = double(p) / kPhases;
        double sum = 0;
        for (int k = 0; k < kTaps; ++k) {
            // Distance from tap k to the output's position; a Blackman
            // window over the 16 taps.
            const double x = kLatency + f - k;
            const double sinc = fabs(x) < 1e-9 ? 1.0 : sin(pi * x) / (pi * x);
            const double w = fabs(x) >= kTaps / 2 ? 0.0
                                                  : 0.42 + 0.5 * cos(pi * x / (kTaps / 2)) +
                                                        0.08 * cos(2 * pi * x / (kTaps / 2));
            table_[p * kTaps + k] = static_cast<float>(sinc * w);
            sum += sinc * w;
        }
        for (int k = 0; k < kTaps; ++k) table_[p * kTaps + k] = static_cast<float>(table_[p * kTaps + k] / sum);
    }
    Reset();
}

void DriftResampler::Reset() {
    buffer_.assign(kLatency, 0.f);
    position_ = kLatency;
}

void DriftResampler::SetSlope(double slope) {
    if (slope <= -0.5 || slope >= 0.5) slope = 0;
    slope_ = slope;
    step_ = 1.0 / (1.0 + slope);
}

int DriftResampler::Process(const int16_t* in, int n, int16_t* out, int maxOut) {
    if (in == nullptr || out == nullptr || n < 0 || maxOut < 0) return 0;
    buffer_.insert(buffer_.end(), in, in + n);
    int written = 0;
    // An output at position p needs the samples from floor(p) - kLatency
    // to floor(p) - kLatency + kTaps - 1.
    while (written < maxOut) {
        const int base = static_cast<int>(floor(position_));
        if (base - kLatency + kTaps > static_cast<int>(buffer_.size())) break;
        const double phase = (position_ - base) * kPhases;
        const int p = std::min(static_cast<int>(phase), kPhases - 1);
        const float a = static_cast<float>(phase - p);
        const float* h0 = &table_[p * kTaps];
        const float* h1 = h0 + kTaps;
        const float* x = &buffer_[base - kLatency];
        float v = 0;
        for (int k = 0; k < kTaps; ++k) v += x[k] * (h0[k] + a * (h1[k] - h0[k]));
        out[written++] = static_cast<int16_t>(lrintf(std::max(-32768.f, std::min(32767.f, v))));
        position_ += step_;
    }
    // Keep what the next outputs still need.
    const int keep = std::min(static_cast<int>(floor(position_)) - kLatency, static_cast<int>(buffer_.size()));
    if (keep > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + keep);
        position_ -= keep;
    }
    return written;
}

}  // namespace dsp
}  // namespace voe
