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

}  // namespace
}  // namespace media
}  // namespace voe
