#include "jitter/Shortener.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <vector>

namespace voe {
namespace media {
namespace {

// A voiced-like tone shortened by whole periods keeps its waveform: no
// step at the joint, the pitch unchanged. Frames too short to cut stay.
TEST(Shortener, CutsWholePeriodsWithoutAStep) {
    struct Row {
        const char* name;
        double hz;
        int expectedCut;
    } rows[] = {
        {"200 Hz: two periods of 80", 200.0, 160},
        {"125 Hz: one period of 128", 125.0, 128},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<int16_t> pcm(480);
        for (int i = 0; i < 480; ++i) pcm[i] = static_cast<int16_t>(8000 * sin(2 * M_PI * r.hz * i / 16000));
        const std::vector<int16_t> original = pcm;
        const int n = Shortener::Shorten(pcm.data(), 480);
        EXPECT_EQ(480 - r.expectedCut, n);
        // Every sample matches the tone (within rounding of the crossfade).
        for (int i = 0; i < n; ++i) ASSERT_LE(abs(pcm[i] - original[i]), 2) << i;
    }
    std::vector<int16_t> short_(Shortener::kMinFrame - 1, 100);
    EXPECT_EQ(Shortener::kMinFrame - 1, Shortener::Shorten(short_.data(), Shortener::kMinFrame - 1));
}

// Two different signals either side of the cut: the same 200 Hz tone at
// one loudness before the cut and another after it. The cut is still whole
// periods (the correlation does not depend on loudness), and over the 5 ms
// of the joint the loudness goes from the first side's to the second's,
// straight and in that direction, without a step at either end: a fade
// turned around, a hard cut, or the wrong side kept all show here.
TEST(Shortener, CrossfadeGoesFromTheSignalBeforeTheCutToTheOneAfter) {
    struct Row {
        const char* name;
        double before, after;  // amplitudes
    } rows[] = {
        {"loud to quiet", 8000, 2000},
        {"quiet to loud", 1500, 9000},
    };
    const int kEdge = Shortener::kStart + Shortener::kMinCut;  // the second side from here on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto tone = [](int i) { return sin(2 * M_PI * 200.0 * i / 16000); };
        std::vector<int16_t> pcm(480);
        for (int i = 0; i < 480; ++i) pcm[i] = static_cast<int16_t>(lrint((i < kEdge ? r.before : r.after) * tone(i)));
        const std::vector<int16_t> original = pcm;
        const int n = Shortener::Shorten(pcm.data(), 480);
        ASSERT_EQ(480 - 160, n) << "two periods of 80 cut";
        // Before the joint: untouched; after it: the second side, moved up
        // by the cut.
        for (int i = 0; i < Shortener::kStart; ++i) ASSERT_EQ(original[i], pcm[i]) << i;
        for (int i = Shortener::kStart + Shortener::kFade; i < n; ++i) ASSERT_EQ(original[i + 160], pcm[i]) << i;
        // The joint: the tone (whole periods keep its phase) at a loudness
        // that moves in a straight line from one side's to the other's.
        for (int k = 0; k < Shortener::kFade; ++k) {
            const int i = Shortener::kStart + k;
            const double w = (k + 0.5) / Shortener::kFade;
            const double expected = ((1 - w) * r.before + w * r.after) * tone(i);
            // Within one step of the ramp (where in a sample it stands).
            ASSERT_NEAR(expected, pcm[i], fabs(r.after - r.before) / Shortener::kFade + 2.0)
                << "sample " << k << " of the crossfade";
        }
    }
}

}  // namespace
}  // namespace media
}  // namespace voe
