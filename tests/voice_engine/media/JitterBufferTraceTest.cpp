// The jitter buffer on arrival traces (ArrivalTrace.h), judged by what a
// listener would notice: how many frames come too late to be played, how
// many are concealed, whether the delay follows the jitter without more
// than it needs, and how soon a delay spike that has passed is shed.
#include <gtest/gtest.h>

#include <algorithm>

#include "ArrivalTrace.h"

namespace voe {
namespace media {
namespace test {
namespace {

TraceSetup Uniform(const char* name, int jitterMs, bool keepOrder)
{
    TraceSetup s;
    s.name = name;
    s.jitter = TraceSetup::kUniform;
    s.jitterMs = jitterMs;
    s.keepOrder = keepOrder;
    return s;
}

// Steady paths: after the first seconds, at most 0.5 % of the frames late
// and hardly any concealed; the target covers the jitter (the pair's first
// frame waits 30 ms for its second, on top of it) and not much more.
TEST(JitterBufferTrace, PlaysWhatArrivesAtTheDelayTheJitterNeeds)
{
    struct Row {
        TraceSetup setup;
        int lossPercent;
    } rows[] = {
        {Uniform("clean", 0, true), 0},
        {Uniform("uniform 0-40, in order", 40, true), 0},
        {Uniform("uniform 0-100, reordering", 100, false), 0},
        {Uniform("uniform 0-40 and 5 % loss", 40, true), 5},
    };
    for (Row& r : rows) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(r.setup.name) + ", seed " + std::to_string(seed));
            r.setup.seed = seed;
            r.setup.lossPercent = r.lossPercent;
            const TraceResult t = PlayTrace(r.setup);
            EXPECT_LE(t.LatePercent(), 0.5) << "late frames";
            // Concealed: the frames lost, and a few more at most.
            EXPECT_LE(t.ConcealedPercent(), r.lossPercent * 1.5 + 0.5) << "concealed frames";
            int lowest = 10000, highest = 0;
            for (size_t i = 500; i < t.targets.size() - 200; ++i) {
                lowest = std::min(lowest, t.targets[i]);
                highest = std::max(highest, t.targets[i]);
            }
            const int needed = r.setup.jitterMs + 30;
            EXPECT_GE(lowest, r.setup.jitterMs) << "the target covers the jitter";
            EXPECT_LE(highest, needed + 30) << "the target asks no more than the jitter needs";
            EXPECT_LE(t.MeanDelay(5000, r.setup.callMs), r.setup.baseMs + needed + 45) << "mean delay";
            EXPECT_EQ(0u, t.stats.framesShed) << "ordinary jitter plays everything: no frame dropped as stale";
        }
    }
}

// A heavy-tailed path (Pareto: most datagrams quick, a few hundreds of ms
// late, overtaken by later ones): the target holds the tail it has seen
// instead of rising and falling with each straggler, so the played
// timeline hardly moves (each move shifts what follows against what was
// sent); the frames beyond the target are concealed, and no more of them
// than the tail beyond a steady target, at a delay below the tail's worst.
TEST(JitterBufferTrace, KeepsTheTimelineSteadyUnderHeavyTailedJitter)
{
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TraceSetup s;
        s.name = "Pareto 10 ms, shape 1.5, reordering";
        s.jitter = TraceSetup::kPareto;
        s.jitterMs = 10;
        s.paretoShape = 1.5;
        s.jitterCapMs = 400;
        s.keepOrder = false;
        s.seed = seed;
        const TraceResult t = PlayTrace(s);
        EXPECT_LE(t.MovedMsPerSecond(s.callMs), 6.0) << "timeline moved, ms per s";
        EXPECT_LE(t.LatePercent(), 3.0) << "late frames";
        EXPECT_LE(t.ConcealedPercent(), t.LatePercent() + 0.5) << "concealed: the late frames, hardly more";
        EXPECT_LE(t.MeanDelay(5000, s.callMs), 220) << "mean delay";
    }
}

// A delay spike that has passed is shed within seconds, and the delay goes
// back to where it was, not somewhere near it. The frames that came during
// the spike are played late (nothing says yet that it will pass); when its
// queue lets go, the talkspurt plays on as it is for the shed wait (with
// no audio here, no pause comes), then the stale part is dropped at once,
// no more than the spike's length, and playout is back within half a
// second, instead of playing all of it time-warped.
TEST(JitterBufferTrace, ShedsASpikeWithinSeconds)
{
    // On the engine's wake grid the frames that catch up move where the
    // next ones start in their wakes: the delay still comes back on the
    // audio's own timeline (it stayed 27 ms above when the excess kept
    // before the spike was held as of the decision).
    for (bool wakeGrid : {false, true})
    for (int waitMs : {0, 2000})
    for (int spikeMs : {300, 800}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("spike of " + std::to_string(spikeMs) + " ms, shed wait " + std::to_string(waitMs) +
                         " ms, seed " + std::to_string(seed) + (wakeGrid ? ", on the wake grid" : ""));
            TraceSetup s = Uniform("spike", 20, true);
            s.wakeGrid = wakeGrid;
            s.callMs = 20000;
            s.spikeFromMs = 8000;
            s.spikeLengthMs = 2000;
            s.spikeMs = spikeMs;
            s.shedWaitMs = waitMs;
            s.seed = seed;
            const TraceResult t = PlayTrace(s);
            const double before = t.MeanDelay(3000, s.spikeFromMs);
            const int queueEnd = s.spikeFromMs + s.spikeLengthMs + spikeMs;
            const int back = t.BackAfter(s.spikeFromMs + s.spikeLengthMs, s.callMs, before, 20);
            EXPECT_GE(back, 0) << "never back";
            EXPECT_LE(back, spikeMs + waitMs + 500) << "back within 20 ms of the delay before, soon after the wait";
            if (waitMs > 0)
                EXPECT_GE(t.MeanDelay(queueEnd + 100, queueEnd + waitMs - 100), before + spikeMs - 100)
                    << "the talkspurt played on as it is while it waited for a pause";
            EXPECT_GT(t.stats.framesShed, 0u) << "the stale frames dropped";
            EXPECT_LE(static_cast<int>(t.stats.framesShed), spikeMs / 30 + 1) << "no more than the spike's length";
            EXPECT_EQ(0, t.framesLate);
            EXPECT_LE(t.framesConcealed, 2 + t.framesSent / 100)
                << "the spike's onset concealed (two waits), and at most 1 % besides";
        }
    }
}

}  // namespace
}  // namespace test
}  // namespace media
}  // namespace voe
