#include "dsp/Fft.h"
#include "codec/MediaFormat.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

namespace voe {
namespace media {
namespace {

// Known transforms: an impulse is flat, a cosine at bin k puts n/2 into
// bins k and n-k, a sine the same with opposite imaginary signs; and the
// inverse of the forward transform is n times the input.
TEST(Fft, KnownTransformsAndRoundTrip)
{
    for (int n : {8, 128, 256}) {
        SCOPED_TRACE(n);
        Fft fft(n);
        std::vector<float> re(n, 0.f), im(n, 0.f);
        re[0] = 1.f;
        fft.Forward(re.data(), im.data());
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(1.f, re[k], 1e-5);
            EXPECT_NEAR(0.f, im[k], 1e-5);
        }
        const int bin = 3;
        for (int i = 0; i < n; ++i) {
            re[i] = static_cast<float>(cos(2 * kPi * bin * i / n) + sin(2 * kPi * bin * i / n));
            im[i] = 0.f;
        }
        std::vector<float> input(re);
        fft.Forward(re.data(), im.data());
        for (int k = 0; k < n; ++k) {
            float wantRe = (k == bin || k == n - bin) ? n / 2.f : 0.f;
            float wantIm = k == bin ? -n / 2.f : (k == n - bin ? n / 2.f : 0.f);
            EXPECT_NEAR(wantRe, re[k], 1e-3 * n) << k;
            EXPECT_NEAR(wantIm, im[k], 1e-3 * n) << k;
        }
        fft.Inverse(re.data(), im.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(n * input[i], re[i], 1e-3 * n) << i;
            EXPECT_NEAR(0.f, im[i], 1e-3 * n) << i;
        }
    }
}

}  // namespace
}  // namespace media
}  // namespace voe
