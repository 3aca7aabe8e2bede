// What playout does next, each time it needs audio: the rules of the jitter
// buffer's playout, from the state of the buffer and the delay, with no
// audio and no clock of their own.
//
// `excessMs` is how far playout runs behind the delay manager's target:
// the playout transit (now, less the time the next timestamp stands for)
// minus the target transit. Above 0 playout holds more delay than the
// jitter needs, below 0 less.
//
// Rules, in order:
//   not playing: start once the oldest frame held has waited its delay
//     (startDue), else comfort noise (kIdle);
//   the next frame is held:
//     silence frame: skip it while a frame follows and a frame or more of
//       excess is held (kDropSilence: its comfort noise is the next one's);
//       play comfort noise in its place without moving on while playout
//       runs kGrowMs or more short (kComfortNoiseWait: the delay grows in
//       silence, for free); else play it;
//     speech frame: kNormal while the delay manager is still learning the
//       jitter (its target is a guess: a stretch would move the timeline
//       for nothing); from kShedMs of excess while a later frame is held
//       (the burst that ends a delay spike: hundreds of ms of stale speech
//       queued; no steady jitter leaves playout that far behind): kShed
//       once shedDue (the stale frames go at once and what follows plays
//       at the target, as after a loss of the spike's length), else kNormal
//       (the talkspurt plays on as it is, on its own timeline, until a
//       pause sheds the delay for free or the wait for one is over: warped
//       by shortening, it would be on no timeline at all);
//       kFastAccelerate from kFastAccelerateMs of excess,
//       kAccelerate from kAccelerateMs (more than a frame: an excess the
//       path's start or a tick of noise leaves is not worth moving the
//       timeline for; but once a spike is being shed, from kCatchUpMs
//       above the excess kept before it, so the delay comes back to where
//       it was), kPreemptiveExpand from kGrowMs
//       short when it is the last frame held (the buffer runs low: the
//       frame is played longer by pitch periods, so the buffer grows
//       without a gap instead of concealing and waiting), else kNormal;
//   the next frame is missing and a later one is held:
//     a talkspurt opens after a gap (marker): kRestart, it plays after its
//       own wait;
//     playout already waited for it (kWait) at least once: kSkipWaited,
//       those waits stood in for it;
//     in silence: kComfortNoise in its place;
//     else kExpand (conceal it and move on: it is lost, or a straggler).
//       Not a wait, even while playout runs short of its target: a wait
//       moves everything after it a frame later, and a frame that later
//       ones overtook rarely comes within a frame's time (of those of a
//       heavy-tailed path that are 100 ms late, most are still late 30 ms
//       later). Playout grows its delay by playing longer instead, when
//       it runs low;
//   nothing is held:
//     in silence: kStop (comfort noise until a new start);
//     on a path that lets frames overtake others (reordering), once the
//       jitter is learnt and while playout holds its target (excess 0 or
//       more): kExpand (conceal it and move on, as above)
//       for fewer than kStallFrames frames in a row, else kStop. There the
//       frame that is not there in time is a straggler beyond what the
//       target covers and mostly comes long after its turn: a wait for it
//       moves all that follows a frame later, and that move costs
//       intelligibility more than the frame does. Short of the target
//       (after a restart that did not wait it all) the wait is how the
//       delay grows to it: passed on there too, a call through 0-100 ms
//       of jitter lost 6 % of its frames as late in one direction;
//     else fewer than kStallFrames waits so far: kWait (the frame may be
//       late: waiting for it grows the delay); else kStop.
#ifndef VOE_MEDIA_DECISION_LOGIC_H
#define VOE_MEDIA_DECISION_LOGIC_H

namespace voe {
namespace media {

class DecisionLogic {
public:
    static constexpr int kAccelerateMs = 35;
    static constexpr int kCatchUpMs = 10;
    static constexpr int kFastAccelerateMs = 100;
    static constexpr int kShedMs = 200;
    static constexpr int kGrowMs = 15;
    static constexpr int kStallFrames = 2;

    enum Operation {
        // Audio for the next frame.
        kNormal,
        kAccelerate,        // the next frame played shorter
        kFastAccelerate,    // shorter still
        kPreemptiveExpand,  // the next frame played longer
        kExpand,            // conceal the missing next frame, move on
        kWait,              // conceal a frame, stay at the next frame
        kComfortNoise,      // comfort noise in place of the next frame, move on
        kComfortNoiseWait,  // comfort noise, stay at the next frame
        kIdle,              // not playing: comfort noise
        // No audio: the buffer changes its state and decides again.
        kStart,
        kStop,              // give the stream up: comfort noise until a new start
        kRestart,           // a talkspurt after a gap waits its own start
        kDropSilence,
        kSkipWaited,
        kShed,              // drop the stale frames from the playout point down to the target
    };

    struct State {
        bool playing;
        bool startDue;          // not playing: the oldest frame held waited its delay
        bool nextHeld;          // the frame at the playout point is held
        bool nextSilence;       // and it is a silence frame
        bool laterHeld;         // a frame after the playout point is held
        bool newTalkspurt;      // the oldest frame held opens a talkspurt after a gap
        bool inSilence;         // the last frame played was a silence frame
        int waits;              // kWait answers at this playout point
        int dryExpands;         // kExpand answers in a row with nothing held
        bool catchingUp;        // playout is shedding a spike (kFastAccelerate, kShed, and on)
        bool shedDue;           // stale frames may be dropped at once (else the talkspurt plays on)
        int keptExcessMs;       // the excess playout kept before it fell behind (0 .. kAccelerateMs
                                // on the audio's timeline, told as of the decision):
                                // catching up stops there, not below, where it would
                                // run into the waits that had brought it there
        bool learning;          // the delay manager does not know the jitter yet
        bool reordering;        // frames overtook others lately: a missing one may come
        int excessMs;
        int frameMs;
    };

    static Operation Decide(const State& s);
    static const char* Name(Operation op);
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_DECISION_LOGIC_H
