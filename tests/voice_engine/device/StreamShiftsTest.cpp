// The shifts a sound stream notes for the echo canceller (StreamShifts.h):
// where each lands on the engine's count, and what a reader is given.
#include <gtest/gtest.h>

#include "device/StreamShifts.h"

namespace voetest {
namespace {

// Playout: each shift's place is told as the samples written since it, and
// one that lies ahead of what was written (the speaker is ahead of the
// writer's count) is at the newest sample.
TEST(StreamShifts, PlayoutShiftsComeOldestFirstWithTheirDistanceBehind) {
    voe::StreamShifts shifts;
    shifts.Add(320, 1000);
    shifts.Add(0, 1200);  // nothing moved: not noted
    shifts.Add(-160, 1500);
    shifts.Add(40, 9000);
    voe::PlayoutShift out[2];
    ASSERT_EQ(2, shifts.Take(out, 2, 4000));
    EXPECT_EQ(320, out[0].samples);
    EXPECT_EQ(3000u, out[0].behind);
    EXPECT_EQ(-160, out[1].samples);
    EXPECT_EQ(2500u, out[1].behind);
    ASSERT_EQ(1, shifts.Take(out, 2, 4160));
    EXPECT_EQ(40, out[0].samples);
    EXPECT_EQ(0u, out[0].behind);
    EXPECT_EQ(0, shifts.Take(out, 2, 4320));
}

// Capture: a loss counts once the reader has reached the samples put in
// after it, not before.
TEST(StreamShifts, CaptureShiftsCountWhenTheReaderReachesThem) {
    voe::StreamShifts shifts;
    shifts.Add(-480, 1600);
    shifts.Add(-160, 3200);
    EXPECT_EQ(0, shifts.TakeReached(1599));
    EXPECT_EQ(-480, shifts.TakeReached(1600));
    EXPECT_EQ(0, shifts.TakeReached(3000));
    EXPECT_EQ(-160, shifts.TakeReached(5000));
    EXPECT_EQ(0, shifts.TakeReached(9000));
}

// A stream whose shifts nobody takes keeps the newest, bounded.
TEST(StreamShifts, UntakenShiftsKeepTheNewest) {
    voe::StreamShifts shifts;
    for (int i = 1; i <= 100; ++i) shifts.Add(i, static_cast<uint64_t>(i));
    voe::PlayoutShift out[128];
    const int n = shifts.Take(out, 128, 200);
    ASSERT_EQ(static_cast<int>(voe::StreamShifts::kKept), n);
    EXPECT_EQ(100 - n + 1, out[0].samples);
    EXPECT_EQ(100, out[n - 1].samples);
}

}  // namespace
}  // namespace voetest
