#include "jitter/TimeStretch.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <vector>

namespace voe {
namespace media {
namespace {

std::vector<int16_t> Tone(double hz, int n, int room)
{
    std::vector<int16_t> pcm(static_cast<size_t>(n + room), 0);
    for (int i = 0; i < n; ++i) pcm[i] = static_cast<int16_t>(8000 * sin(2 * M_PI * hz * i / 16000));
    return pcm;
}

// A voiced-like tone stretched by whole periods, shorter or longer, is the
// same tone: no step at the joint, the pitch unchanged, and the stretch
// within its range. A frame too short for the search stays as it is.
TEST(TimeStretch, StretchesByWholePeriodsWithoutAStep)
{
    struct Row {
        const char* name;
        double hz;
        bool longer;
        bool fast;
        int expectedChange;  // samples
    } rows[] = {
        {"longer, 200 Hz: two periods of 80", 200.0, true, false, 160},
        {"longer, 125 Hz: one period of 128", 125.0, true, false, 128},
        {"much shorter, 125 Hz: two periods of 128", 125.0, false, true, 256},
        {"much shorter, 100 Hz: one period of 160", 100.0, false, true, 160},
        {"shorter, 160 Hz: one period of 100", 160.0, false, false, 100 * 2 > TimeStretch::kMaxCut ? 100 : 200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<int16_t> pcm = Tone(r.hz, 480, TimeStretch::kMaxCut);
        const std::vector<int16_t> original = Tone(r.hz, 480 + TimeStretch::kMaxCut, 0);
        int n;
        if (r.longer)
            n = TimeStretch::PreemptiveExpand(pcm.data(), 480);
        else if (r.fast)
            n = TimeStretch::Accelerate(pcm.data(), 480, TimeStretch::kMinFastCut, TimeStretch::kMaxFastCut);
        else
            n = TimeStretch::Accelerate(pcm.data(), 480);
        EXPECT_EQ(480 + (r.longer ? r.expectedChange : -r.expectedChange), n);
        // Every sample matches the tone (within rounding of the crossfade).
        for (int i = 0; i < n; ++i) ASSERT_LE(abs(pcm[i] - original[i]), 2) << i;
    }
    std::vector<int16_t> tooShort = Tone(200.0, TimeStretch::MinExpandFrame(TimeStretch::kMaxCut) - 1, 400);
    EXPECT_EQ(TimeStretch::MinExpandFrame(TimeStretch::kMaxCut) - 1,
              TimeStretch::PreemptiveExpand(tooShort.data(), TimeStretch::MinExpandFrame(TimeStretch::kMaxCut) - 1));
    EXPECT_EQ(100, TimeStretch::Accelerate(tooShort.data(), 100));
    EXPECT_EQ(480, TimeStretch::Accelerate(tooShort.data(), 480, 200, 100)) << "an empty range cuts nothing";
}

// Any signal, noise included, comes out as long as the operation says and
// within its range; nothing is read or written outside the frame and its
// room (the room beyond is left as it was).
TEST(TimeStretch, KeepsToItsRangeOnNoise)
{
    srand(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<int16_t> pcm(480 + TimeStretch::kMaxCut + 16, 0x5A5A);
        for (int i = 0; i < 480; ++i) pcm[i] = static_cast<int16_t>(rand() % 20000 - 10000);
        std::vector<int16_t> copy = pcm;
        const int longer = TimeStretch::PreemptiveExpand(pcm.data(), 480);
        EXPECT_GE(longer - 480, TimeStretch::kMinCut);
        EXPECT_LE(longer - 480, TimeStretch::kMaxCut);
        for (size_t i = static_cast<size_t>(longer); i < pcm.size(); ++i) ASSERT_EQ(0x5A5A, pcm[i]);
        const int shorter = TimeStretch::Accelerate(copy.data(), 480, TimeStretch::kMinFastCut, TimeStretch::kMaxFastCut);
        EXPECT_GE(480 - shorter, TimeStretch::kMinFastCut);
        EXPECT_LE(480 - shorter, TimeStretch::kMaxFastCut);
    }
}

}  // namespace
}  // namespace media
}  // namespace voe
