// The match measure that the call tests rely on: it finds the offset
// between a capture and a delayed playout of it, stays high through damage
// that a listener would shrug off, and stays low for a different signal.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "CSignalMatch.h"
#include "CTestSignal.h"

namespace {

std::vector<int16_t> Delayed(const std::vector<int16_t>& signal, int samples)
{
    std::vector<int16_t> out(static_cast<size_t>(samples), 0);
    out.insert(out.end(), signal.begin(), signal.end());
    return out;
}

TEST(SignalMatch, FindsTheDelayOfACopy)
{
    const CTestSignal signal(6.0, 7);
    for (int delayMs : {0, 40, 250, 730}) {
        const auto played = Delayed(signal.Samples(), delayMs * 16);
        const auto r = CSignalMatch::Compare(signal.Samples(), played, -1.0, 2.0);
        ASSERT_TRUE(r.valid);
        EXPECT_NEAR(r.lagSeconds * 1000.0, delayMs, 10.0) << delayMs << " ms";
        EXPECT_GT(r.match, 0.95) << delayMs << " ms";
    }
}

TEST(SignalMatch, AStartCutOffGivesANegativeOffset)
{
    const CTestSignal signal(6.0, 3);
    const std::vector<int16_t> played(signal.Samples().begin() + 16 * 200, signal.Samples().end());
    const auto r = CSignalMatch::Compare(signal.Samples(), played, -1.0, 2.0);
    EXPECT_NEAR(r.lagSeconds * 1000.0, -200.0, 10.0);
}

TEST(SignalMatch, DamageLowersTheMatchLessThanAnotherSignal)
{
    const CTestSignal a(8.0, 10), b(8.0, 11);
    const uint32_t seed = 5;
    std::mt19937 random(seed);
    // Every 30 ms frame lost with 5% chance and replaced by silence (worse
    // than concealment), plus noise 40 dB below the signal.
    std::vector<int16_t> damaged = a.Samples();
    std::bernoulli_distribution lost(0.05);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (size_t frame = 0; frame < damaged.size(); frame += 480) {
        const bool gone = lost(random);
        for (size_t i = frame; i < std::min(damaged.size(), frame + 480); ++i)
            damaged[i] = gone ? 0 : static_cast<int16_t>(damaged[i] + noise(random));
    }
    const auto self = CSignalMatch::Compare(a.Samples(), Delayed(damaged, 1600), -1.0, 2.0);
    const auto other = CSignalMatch::Compare(a.Samples(), Delayed(b.Samples(), 1600), -1.0, 2.0);
    std::printf("damaged copy %.3f, other signal %.3f (seed %u)\n", self.match, other.match, seed);
    EXPECT_GT(self.match, 0.8);
    EXPECT_LT(other.match, 0.5);
    EXPECT_NEAR(self.lagSeconds, 0.1, 0.011);
}

TEST(SignalMatch, TestSignalIsSilentExactlyOutsideItsSpurts)
{
    const CTestSignal signal(5.0, 2);
    ASSERT_GE(signal.Spurts().size(), 2u);
    const auto& s = signal.Samples();
    size_t inside = 0, loud = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / CTestSignal::kSampleRate;
        bool inSpurt = false;
        for (const auto& spurt : signal.Spurts())
            inSpurt = inSpurt || (t >= spurt.start && t < spurt.end);
        if (!inSpurt)
            ASSERT_EQ(s[i], 0) << "sample " << i;
        else {
            ++inside;
            loud += std::abs(s[i]) > 100;
        }
    }
    EXPECT_GT(loud, inside / 2) << "spurts must carry sound through most of their length";
}

}  // namespace
