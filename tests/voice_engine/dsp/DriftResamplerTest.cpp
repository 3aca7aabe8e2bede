// The drift resampler: exact at no drift, the counts of a known ratio, and
// a tone that comes out at the stretched frequency without jumps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/DriftResampler.h"

namespace voe {
namespace dsp {
namespace {

std::vector<int16_t> Resample(DriftResampler& r, const std::vector<int16_t>& in) {
    std::vector<int16_t> out;
    int16_t buffer[400];
    for (size_t at = 0; at + 160 <= in.size(); at += 160) {
        const int n = r.Process(&in[at], 160, buffer, 400);
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(double hz, int n) {
    std::vector<int16_t> x(n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<int16_t>(lrint(8000 * sin(2 * kPi * hz * i / 16000)));
    return x;
}

TEST(DriftResampler, NoDriftGivesTheInputSampleForSample) {
    DriftResampler r;
    const std::vector<int16_t> in = Tone(1234, 16000);
    const std::vector<int16_t> out = Resample(r, in);
    ASSERT_EQ(in.size() - DriftResampler::kTaps / 2, out.size()) << "held back: the taps after the last output";
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(in[i], out[i]) << "sample " << i;
}

struct RatioRow {
    const char* name;
    double ppm;
};

class DriftResamplerRatio : public ::testing::TestWithParam<RatioRow> {};

// 10 s in: (1 + slope) times as many samples out, within one; a 1 kHz tone
// stays a tone (its level and, against the stretched reference, its shape:
// every sample within 1 % of full scale of the exact value).
TEST_P(DriftResamplerRatio, StretchesByTheRatio) {
    const double slope = GetParam().ppm * 1e-6;
    DriftResampler r;
    r.SetSlope(slope);
    const std::vector<int16_t> out = Resample(r, Tone(1000, 160000));
    EXPECT_NEAR(160000 * (1 + slope), out.size() + DriftResampler::kTaps / 2, 1.5);
    double worst = 0;
    for (size_t k = 100; k < out.size(); ++k) {
        const double exact = 8000 * sin(2 * kPi * 1000 * (k / (1 + slope)) / 16000);
        worst = std::max(worst, std::fabs(out[k] - exact));
    }
    EXPECT_LT(worst, 327.0);
}

INSTANTIATE_TEST_SUITE_P(DriftResampler, DriftResamplerRatio,
                         ::testing::Values(RatioRow{"Plus62ppm", 62.5}, RatioRow{"Minus188ppm", -187.5},
                                           RatioRow{"Plus1000ppm", 1000}),
                         [](const ::testing::TestParamInfo<RatioRow>& info) { return info.param.name; });

}  // namespace
}  // namespace dsp
}  // namespace voe
