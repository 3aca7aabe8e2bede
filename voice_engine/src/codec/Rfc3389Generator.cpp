#include "Rfc3389Generator.h"

#include <math.h>
#include <string.h>

namespace voe {
namespace media {

namespace {
constexpr double kFullScale = 32768.0 * 32768.0;
constexpr int kDefaultLevel = 75;  // -dBov before any payload
}

Rfc3389Generator::Rfc3389Generator(uint32_t seed) : rng_(seed ? seed : 1)
{
    Reset();
}

void Rfc3389Generator::Reset()
{
    uint8_t level = kDefaultLevel;
    Update(&level, 1);
}

bool Rfc3389Generator::Update(const uint8_t* data, int len)
{
    if (data == nullptr || len < 1) return false;
    level_ = data[0] & 0x7F;
    order_ = len - 1 < kMaxOrder ? len - 1 : kMaxOrder;

    // Step-up recursion: reflection coefficients to the all-pole filter
    // 1 / A(z), A(z) = 1 + a1 z^-1 + ... ; |k| < 1 keeps it stable.
    double a[kMaxOrder + 1] = {1.0};
    double residual = 1.0;
    for (int i = 1; i <= order_; ++i) {
        double k = (static_cast<int>(data[i]) - 127) / 128.0;
        // Keep the poles off the unit circle, where noise would ring.
        if (k > 0.97) k = 0.97;
        if (k < -0.97) k = -0.97;
        double next[kMaxOrder + 1];
        for (int j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
        for (int j = 1; j < i; ++j) a[j] = next[j];
        a[i] = k;
        residual *= 1.0 - k * k;
    }
    for (int i = 0; i <= kMaxOrder; ++i) lpc_[i] = i <= order_ ? a[i] : 0.0;

    (void)residual;
    // The filter's power gain, from its impulse response: in theory
    // 1 / residual, but with poles near the unit circle the finite
    // response is what the generator really plays.
    double gainSquared = 0;
    {
        double mem[kMaxOrder] = {};
        for (int n = 0; n < 2048; ++n) {
            double y = n == 0 ? 1.0 : 0.0;
            for (int j = 1; j <= order_; ++j) y -= a[j] * mem[j - 1];
            for (int j = order_ - 1; j > 0; --j) mem[j] = mem[j - 1];
            if (order_ > 0) mem[0] = y;
            gainSquared += y * y;
        }
    }
    if (!(gainSquared >= 1.0) || !isfinite(gainSquared)) {
        order_ = 0;  // not usable: flat noise at the level
        gainSquared = 1.0;
    }
    // Uniform noise in [-g, g] has mean square g^2 / 3.
    double power = level_ >= 127 ? 0.0 : kFullScale * pow(10.0, -level_ / 10.0);
    gain_ = static_cast<float>(sqrt(3.0 * power / gainSquared));
    memset(memory_, 0, sizeof(memory_));
    return true;
}

void Rfc3389Generator::Generate(int16_t* out, int n)
{
    for (int i = 0; i < n; ++i) {
        rng_ = rng_ * 1664525u + 1013904223u;
        double y = gain_ * ((rng_ >> 8) / 8388608.0 - 1.0);
        for (int j = 1; j <= order_; ++j) y -= lpc_[j] * memory_[j - 1];
        for (int j = order_ - 1; j > 0; --j) memory_[j] = memory_[j - 1];
        if (order_ > 0) memory_[0] = y;
        double v = y > 32767.0 ? 32767.0 : (y < -32768.0 ? -32768.0 : y);
        out[i] = static_cast<int16_t>(lrint(v));
    }
}

}  // namespace media
}  // namespace voe
