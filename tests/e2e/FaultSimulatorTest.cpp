// The simulated network: seeded, so that a run repeats; loss, delay, jitter
// and reordering in the proportions asked for.
#include <gtest/gtest.h>

#include <cstdio>

#include "CFaultSimulator.h"

namespace {

constexpr int kDraws = 20000;

TEST(FaultSimulator, TheSameSeedGivesTheSameDecisions)
{
    const CFaultSettings settings{5.0, 20, 30, 3.0};
    CFaultSimulator a(settings, 1234), b(settings, 1234), c(settings, 1235);
    int differences = 0;
    for (int i = 0; i < 200; ++i) {
        const auto x = a.Next(), y = b.Next(), z = c.Next();
        EXPECT_EQ(x.drop, y.drop);
        EXPECT_EQ(x.holdMs, y.holdMs);
        EXPECT_EQ(x.reordered, y.reordered);
        differences += (x.drop != z.drop || x.holdMs != z.holdMs) ? 1 : 0;
    }
    EXPECT_GT(differences, 0) << "another seed must give another pattern";
}

TEST(FaultSimulator, LossPatternDoesNotDependOnDelaySettings)
{
    CFaultSimulator lossOnly({5.0, 0, 0, 0.0}, 99), withDelay({5.0, 40, 25, 10.0}, 99);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(lossOnly.Next().drop, withDelay.Next().drop) << "draw " << i;
}

TEST(FaultSimulator, ProportionsAndBounds)
{
    struct Row {
        const char* name;
        CFaultSettings settings;
    };
    const Row rows[] = {
        {"nothing", {0.0, 0, 0, 0.0}},
        {"5% loss", {5.0, 0, 0, 0.0}},
        {"all lost", {100.0, 0, 0, 0.0}},
        {"delay and jitter", {0.0, 50, 20, 0.0}},
        {"reordering", {0.0, 10, 0, 10.0}},
    };
    const uint64_t seed = 20261218;
    for (const Row& row : rows) {
        CFaultSimulator sim(row.settings, seed);
        EXPECT_EQ(sim.Immediate(),
                  row.settings.delayMs == 0 && row.settings.jitterMs == 0 && row.settings.reorderPercent == 0.0)
            << row.name;
        int dropped = 0, reordered = 0;
        for (int i = 0; i < kDraws; ++i) {
            const auto d = sim.Next();
            dropped += d.drop;
            reordered += d.reordered;
            const int extra = d.reordered ? CFaultSimulator::kReorderHoldMs : 0;
            ASSERT_GE(d.holdMs, row.settings.delayMs + extra) << row.name;
            ASSERT_LE(d.holdMs, row.settings.delayMs + row.settings.jitterMs + extra) << row.name;
        }
        // 20000 draws: three standard deviations of a 5% share are 0.46%.
        EXPECT_NEAR(100.0 * dropped / kDraws, row.settings.lossPercent, 0.6) << row.name << ", seed " << seed;
        EXPECT_NEAR(100.0 * reordered / kDraws, row.settings.reorderPercent, 0.7) << row.name << ", seed " << seed;
    }
}

}  // namespace
