// The drift estimator from positions alone: a second stream whose clock
// runs at a known ratio to the capture's, its offset read every 100 ms with
// the scatter of real delay estimates (a few samples) or of device bursts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dsp/EchoDrift.h"

namespace voe {
namespace dsp {
namespace {

struct DriftRow {
    const char* name;
    double ppm;      // the other clock's drift against the capture's
    double scatter;  // standard deviation of each reading, samples
    double tolerancePpm;
};

class MeasuresTheRatio : public ::testing::TestWithParam<DriftRow> {};

// 30 s of readings: the measured drift within the tolerance of the true
// one; no drift reads as none.
TEST_P(MeasuresTheRatio, FromSampleCounts) {
    const DriftRow& row = GetParam();
    EchoDrift drift;
    std::mt19937 random(11);
    std::normal_distribution<double> scatter(0.0, row.scatter);
    for (int64_t x = 0; x <= 16000 * 30; x += 1600)
        drift.Add(x, 1900.0 + row.ppm * 1e-6 * double(x) + scatter(random));
    EXPECT_NEAR(row.ppm, drift.Slope() * 1e6, row.tolerancePpm);
    EXPECT_EQ(0, drift.Restarts());
}

INSTANTIATE_TEST_SUITE_P(EchoDrift, MeasuresTheRatio,
                         ::testing::Values(DriftRow{"NoDrift", 0.0, 3.0, 0.1}, DriftRow{"Laptop100ppm", 100.0, 3.0, 10.0},
                                           DriftRow{"Slow30ppm", 30.0, 1.0, 6.0},
                                           DriftRow{"Fast1000ppm", 1000.0, 3.0, 20.0},
                                           DriftRow{"ExactCounts", -250.0, 0.0, 1.0}),
                         [](const ::testing::TestParamInfo<DriftRow>& info) { return info.param.name; });

// A drift that changes slowly (100 -> 300 ppm over 60 s) is followed, each
// reading moving the estimate by little; a jump of the offset (a device
// that padded 20 ms) restarts the fit and does not read as drift.
TEST(EchoDrift, FollowsASlowChangeWithoutJumpsAndIgnoresAStep) {
    EchoDrift drift;
    double offset = 0, ppm = 100, last = 0, largestStep = 0;
    for (int64_t x = 0; x <= 16000 * 60; x += 1600) {
        ppm = 100 + 200.0 * double(x) / (16000 * 60);
        offset += ppm * 1e-6 * 1600;
        drift.Add(x, offset);
        if (x > 16000 * 10) largestStep = std::max(largestStep, std::fabs(drift.Slope() - last) * 1e6);
        last = drift.Slope();
    }
    // The fit's weights fade over 20 s, so it reads the drift of about
    // 20 s ago: 233 ppm.
    EXPECT_NEAR(233, drift.Slope() * 1e6, 25) << "follows the change";
    EXPECT_LT(largestStep, 5.0) << "ppm per reading";
    for (int64_t x = 16000 * 60 + 1600; x <= 16000 * 90; x += 1600) {
        offset += 300e-6 * 1600 + (x == 16000 * 70 ? 320 : 0);
        drift.Add(x, offset);
    }
    EXPECT_EQ(1, drift.Restarts());
    EXPECT_NEAR(300, drift.Slope() * 1e6, 40) << "the step is no drift";
}

}  // namespace
}  // namespace dsp
}  // namespace voe
