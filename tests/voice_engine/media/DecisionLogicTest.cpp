#include "jitter/DecisionLogic.h"

#include <gtest/gtest.h>

namespace voe {
namespace media {
namespace {

using Op = DecisionLogic::Operation;

// The rules of playout, one row per situation: the state the buffer is in
// and what playout must do.
TEST(DecisionLogic, PicksTheOperationTheStateCallsFor)
{
    DecisionLogic::State base{};
    base.playing = true;
    base.nextHeld = true;
    base.laterHeld = true;
    base.frameMs = 30;
    struct Row {
        const char* name;
        DecisionLogic::State s;
        Op expected;
    };
    auto with = [&](void (*change)(DecisionLogic::State&)) {
        DecisionLogic::State s = base;
        change(s);
        return s;
    };
    const Row rows[] = {
        {"on target: the frame as it is", base, DecisionLogic::kNormal},
        {"a frame above: still as it is", with([](DecisionLogic::State& s) { s.excessMs = 34; }), DecisionLogic::kNormal},
        {"above the target: shorter", with([](DecisionLogic::State& s) { s.excessMs = 35; }), DecisionLogic::kAccelerate},
        {"shedding a spike: shorter down to near the target",
         with([](DecisionLogic::State& s) { s.excessMs = 10; s.catchingUp = true; }), DecisionLogic::kAccelerate},
        {"spike shed", with([](DecisionLogic::State& s) { s.excessMs = 9; s.catchingUp = true; }),
         DecisionLogic::kNormal},
        {"spike shed down to the excess kept before it, not below",
         with([](DecisionLogic::State& s) { s.excessMs = 29; s.keptExcessMs = 20; s.catchingUp = true; }),
         DecisionLogic::kNormal},
        {"shedding a spike, above the excess kept before: shorter",
         with([](DecisionLogic::State& s) { s.excessMs = 30; s.keptExcessMs = 20; s.catchingUp = true; }),
         DecisionLogic::kAccelerate},
        {"far above: much shorter", with([](DecisionLogic::State& s) { s.excessMs = 199; }),
         DecisionLogic::kFastAccelerate},
        {"hundreds of ms behind, more held (a spike's queue let go), no pause came in time: the stale frames dropped",
         with([](DecisionLogic::State& s) { s.excessMs = 200; s.shedDue = true; }), DecisionLogic::kShed},
        {"hundreds of ms behind in a talkspurt, waiting for a pause: played as it is, not warped",
         with([](DecisionLogic::State& s) { s.excessMs = 800; }), DecisionLogic::kNormal},
        {"hundreds of ms behind, the last frame held: nothing to drop down to, much shorter",
         with([](DecisionLogic::State& s) { s.excessMs = 400; s.laterHeld = false; }),
         DecisionLogic::kFastAccelerate},
        {"short of the target, the last frame held: longer, not a gap",
         with([](DecisionLogic::State& s) { s.excessMs = -15; s.laterHeld = false; }),
         DecisionLogic::kPreemptiveExpand},
        {"a tick short, the last frame held: left alone",
         with([](DecisionLogic::State& s) { s.excessMs = -10; s.laterHeld = false; }), DecisionLogic::kNormal},
        {"short of the target, more held: no need to stretch yet",
         with([](DecisionLogic::State& s) { s.excessMs = -10; }), DecisionLogic::kNormal},
        {"jitter not learnt yet: no stretch on a guess",
         with([](DecisionLogic::State& s) { s.excessMs = 400; s.learning = true; }), DecisionLogic::kNormal},
        {"silence above the target: skipped",
         with([](DecisionLogic::State& s) { s.nextSilence = true; s.excessMs = 30; }), DecisionLogic::kDropSilence},
        {"the last silence frame is never skipped",
         with([](DecisionLogic::State& s) { s.nextSilence = true; s.laterHeld = false; s.excessMs = 300; }),
         DecisionLogic::kNormal},
        {"silence short of the target: comfort noise while the delay grows",
         with([](DecisionLogic::State& s) { s.nextSilence = true; s.excessMs = -20; }),
         DecisionLogic::kComfortNoiseWait},
        {"missing, later held, short of target: conceal and move on (a wait would move what follows)",
         with([](DecisionLogic::State& s) { s.nextHeld = false; s.excessMs = -40; }), DecisionLogic::kExpand},
        {"missing, later held, on target: conceal and move on",
         with([](DecisionLogic::State& s) { s.nextHeld = false; }), DecisionLogic::kExpand},
        {"missing after a wait: the wait stood in for it",
         with([](DecisionLogic::State& s) { s.nextHeld = false; s.waits = 1; s.excessMs = -50; }),
         DecisionLogic::kSkipWaited},
        {"missing in silence: comfort noise",
         with([](DecisionLogic::State& s) { s.nextHeld = false; s.inSilence = true; }), DecisionLogic::kComfortNoise},
        {"a talkspurt after a gap: its own start",
         with([](DecisionLogic::State& s) { s.nextHeld = false; s.newTalkspurt = true; s.waits = 1; }),
         DecisionLogic::kRestart},
        {"empty: wait", with([](DecisionLogic::State& s) { s.nextHeld = s.laterHeld = false; s.waits = 1; }),
         DecisionLogic::kWait},
        {"empty after two waits: give up",
         with([](DecisionLogic::State& s) { s.nextHeld = s.laterHeld = false; s.waits = 2; }), DecisionLogic::kStop},
        {"empty on a reordering path: conceal and move on (the straggler mostly comes far behind)",
         with([](DecisionLogic::State& s) { s.nextHeld = s.laterHeld = false; s.reordering = true; }),
         DecisionLogic::kExpand},
        {"empty on a reordering path, short of the target: wait (the delay grows to it)",
         with([](DecisionLogic::State& s) { s.nextHeld = s.laterHeld = false; s.reordering = true; s.excessMs = -1; }),
         DecisionLogic::kWait},
        {"empty on a reordering path after two: give up",
         with([](DecisionLogic::State& s) { s.nextHeld = s.laterHeld = false; s.reordering = true; s.dryExpands = 2; }),
         DecisionLogic::kStop},
        {"empty on a reordering path, jitter not learnt: wait (the delay must grow)",
         with([](DecisionLogic::State& s) { s.nextHeld = s.laterHeld = false; s.reordering = true; s.learning = true; }),
         DecisionLogic::kWait},
        {"empty in silence on a reordering path: stop at once",
         with([](DecisionLogic::State& s) { s.nextHeld = s.laterHeld = false; s.reordering = true; s.inSilence = true; }),
         DecisionLogic::kStop},
        {"empty in silence: stop at once",
         with([](DecisionLogic::State& s) { s.nextHeld = s.laterHeld = false; s.inSilence = true; }),
         DecisionLogic::kStop},
        {"not playing, not due: comfort noise", with([](DecisionLogic::State& s) { s.playing = false; }),
         DecisionLogic::kIdle},
        {"not playing, due: start",
         with([](DecisionLogic::State& s) { s.playing = false; s.startDue = true; }), DecisionLogic::kStart},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(DecisionLogic::Name(r.expected), DecisionLogic::Name(DecisionLogic::Decide(r.s)));
    }
}

}  // namespace
}  // namespace media
}  // namespace voe
