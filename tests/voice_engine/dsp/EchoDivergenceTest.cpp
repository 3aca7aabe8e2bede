// The divergence detector: a filter that adds energy is reported, one that
// removes it, or silence, is not; each case as a table row of frames.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/EchoDivergence.h"

namespace voe {
namespace dsp {
namespace {

struct DivergenceRow {
    const char* name;
    int captureLevel;  // amplitude of the capture's square wave
    double gain;       // output = capture x gain
    int frames;
    bool reported;
};

class EchoDivergenceRows : public ::testing::TestWithParam<DivergenceRow> {};

TEST_P(EchoDivergenceRows, ReportsOnlyAFilterThatAddsEnergy) {
    const DivergenceRow& row = GetParam();
    EchoDivergence d;
    int16_t capture[160], output[160];
    for (int i = 0; i < 160; ++i) {
        capture[i] = static_cast<int16_t>((i / 8) % 2 ? row.captureLevel : -row.captureLevel);
        output[i] = static_cast<int16_t>(capture[i] * row.gain);
    }
    int first = -1;
    for (int f = 0; f < row.frames && first < 0; ++f)
        if (d.Update(capture, output, 160)) first = f;
    EXPECT_EQ(row.reported, first >= 0) << "first report at frame " << first;
    EXPECT_EQ(row.reported ? 1 : 0, d.Reports());
}

INSTANTIATE_TEST_SUITE_P(
    EchoDivergence, EchoDivergenceRows,
    ::testing::Values(DivergenceRow{"ConvergedFilter", 3000, 0.05, 200, false},
                      DivergenceRow{"NoEchoYet", 3000, 1.0, 200, false},
                      DivergenceRow{"SlightlyLouderIsNotDivergence", 3000, 1.1, 200, false},
                      DivergenceRow{"TwiceTheCapture", 3000, 2.0, 200, true},
                      DivergenceRow{"TooShortToTell", 3000, 2.0, EchoDivergence::kHoldFrames - 1, false},
                      DivergenceRow{"SilenceSaysNothing", 30, 4.0, 200, false}),
    [](const ::testing::TestParamInfo<DivergenceRow>& info) { return info.param.name; });

}  // namespace
}  // namespace dsp
}  // namespace voe
