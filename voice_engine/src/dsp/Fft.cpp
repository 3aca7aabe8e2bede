#include "Fft.h"

#include <math.h>

#include "MediaFormat.h"

namespace voe {
namespace media {

Fft::Fft(int n) : n_(n), cos_(n / 2), sin_(n / 2), reversed_(n)
{
    for (int i = 0; i < n / 2; ++i) {
        cos_[i] = static_cast<float>(cos(2 * kPi * i / n));
        sin_[i] = static_cast<float>(sin(2 * kPi * i / n));
    }
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        reversed_[i] = r;
    }
}

void Fft::Transform(float* re, float* im, float sign) const
{
    for (int i = 0; i < n_; ++i) {
        int r = reversed_[i];
        if (r > i) {
            float t = re[i];
            re[i] = re[r];
            re[r] = t;
            t = im[i];
            im[i] = im[r];
            im[r] = t;
        }
    }
    for (int size = 2; size <= n_; size *= 2) {
        const int half = size / 2;
        const int step = n_ / size;
        for (int start = 0; start < n_; start += size) {
            for (int j = 0; j < half; ++j) {
                const float wr = cos_[j * step];
                const float wi = sign * sin_[j * step];
                const int a = start + j, b = a + half;
                const float tr = wr * re[b] - wi * im[b];
                const float ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

}  // namespace media
}  // namespace voe
