#include "DecisionLogic.h"

namespace voe {
namespace media {

DecisionLogic::Operation DecisionLogic::Decide(const State& s)
{
    if (!s.playing) return s.startDue ? kStart : kIdle;
    if (s.nextHeld) {
        if (s.nextSilence) {
            if (s.laterHeld && s.excessMs >= s.frameMs) return kDropSilence;
            if (s.excessMs <= -kGrowMs) return kComfortNoiseWait;
            return kNormal;
        }
        if (s.learning) return kNormal;
        if (s.excessMs >= kShedMs && s.laterHeld) return s.shedDue ? kShed : kNormal;
        if (s.excessMs >= kFastAccelerateMs) return kFastAccelerate;
        if (s.excessMs >= kAccelerateMs || (s.catchingUp && s.excessMs - s.keptExcessMs >= kCatchUpMs)) return kAccelerate;
        if (s.excessMs <= -kGrowMs && !s.laterHeld) return kPreemptiveExpand;
        return kNormal;
    }
    if (s.laterHeld) {
        if (s.newTalkspurt) return kRestart;
        if (s.waits > 0) return kSkipWaited;
        if (s.inSilence) return kComfortNoise;
        return kExpand;
    }
    if (s.inSilence) return kStop;
    if (s.reordering && !s.learning && s.excessMs >= 0) return s.dryExpands < kStallFrames ? kExpand : kStop;
    return s.waits < kStallFrames ? kWait : kStop;
}

const char* DecisionLogic::Name(Operation op)
{
    switch (op) {
    case kNormal: return "normal";
    case kAccelerate: return "accelerate";
    case kFastAccelerate: return "fast accelerate";
    case kPreemptiveExpand: return "preemptive expand";
    case kExpand: return "expand";
    case kWait: return "wait";
    case kComfortNoise: return "comfort noise";
    case kComfortNoiseWait: return "comfort noise wait";
    case kIdle: return "idle";
    case kStart: return "start";
    case kStop: return "stop";
    case kRestart: return "restart";
    case kDropSilence: return "drop silence";
    case kSkipWaited: return "skip waited";
    case kShed: return "shed";
    }
    return "?";
}

}  // namespace media
}  // namespace voe
