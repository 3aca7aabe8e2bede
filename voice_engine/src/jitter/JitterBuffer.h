// Adaptive jitter buffer of one receiving channel. It holds received frames
// (any payload: Opus, G.711, silence descriptors) in timestamp order and
// hands them out one frame at a time at the pace of playout.
//
// Use: Put every accepted RTP packet with its arrival time; call Get each
// time the decoder needs its next audio (for 30 ms frames every 30 ms of
// playout, less or more when a frame was played shorter or longer) with
// the current time. Get answers:
//   kFrame    the next frame in order (copied out), with `stretch` saying
//             whether the caller plays it as it is, shorter or longer
//             (TimeStretch.h);
//   kMissing  the next frame has not come: conceal one frame of `samples`
//             timestamp units;
//   kSilence  nothing to play: the sender is silent (after a silence
//             descriptor, before the first packet, or after the buffer ran
//             dry for good), or playout grows its delay in silence: play
//             `samples` of comfort noise.
// Times are in milliseconds of any monotonic clock; the playout clock and
// the packets' timestamps are both in RTP timestamp units of clockRate.
//
// Its parts: PacketBuffer stores the frames, DelayManager learns the
// delay the jitter needs, DecisionLogic chooses each step of playout.
//
// Rules it keeps:
//   * reorders by timestamp; drops duplicates (same sequence number or
//     timestamp held or played) and packets that come after their frame was
//     played or concealed (late);
//   * a frame is on time when its transit (arrival less the time its
//     timestamp stands for) is no more than the playout transit (now less
//     the time the frame at the playout point stands for); playout keeps
//     the playout transit at the delay manager's target, which covers the
//     transits of the recent past (DelayManager.h), by playing frames
//     shorter or longer (speech) or by skipping or adding comfort noise
//     (silence); the target delay is at least a frame and the delay
//     manager's margin (the first of a pair of frames waits a frame for the
//     second; with one frame a packet, the next may always be a frame late)
//     and within the limits (20..1000 ms); nothing is stretched in the
//     stream's first seconds, while the jitter is still a guess;
//   * starts (and restarts after silence or after running dry) once the
//     oldest frame held has waited the target, but no more than kMaxStartMs
//     beyond the path's base delay: a spike that the target has just learnt
//     does not hold the restart back, the delay grows by playing longer;
//   * when the next frame is not there and nothing later is either, it
//     answers kMissing twice without moving on (the frame may be late:
//     waiting for it grows the delay), or, on a path that lately let
//     frames overtake others, once the jitter is learnt and while playout
//     keeps its target, twice moving on (the frame is a straggler, mostly
//     far behind: the timeline of what follows stays), then gives up the
//     stream: kSilence
//     until frames come again and have waited their delay; with later
//     frames there it conceals the missing one and moves on (the timeline
//     of what follows stays where it was);
//   * when playout runs kShedMs or more behind its target and later
//     frames are held (the queue of a delay spike let go), the talkspurt
//     plays on as it is for up to the shed wait (SetShedWait; 0 by
//     default), so that a pause (silence frames, or quiet frames the
//     caller drops) sheds the delay without losing speech; after it the
//     frames from the playout point on are dropped at once, oldest first,
//     until playout is within half a frame of the excess it kept before
//     (the newest frame held always stays): what follows plays on its own timeline instead
//     of hundreds of ms late and time-warped. For kCatchUpHoldMs after
//     that, frames are played shorter down to near the target;
//   * sequence numbers and timestamps wrap (serial number arithmetic);
//     a timestamp jump of more than 10 s either way starts a new stream;
//   * holds at most maxFrames frames of at most kMaxPayload bytes each;
//     on overflow the oldest frame is dropped.
#ifndef VOE_MEDIA_JITTER_BUFFER_H
#define VOE_MEDIA_JITTER_BUFFER_H

#include <stdint.h>

#include "DecisionLogic.h"
#include "DelayManager.h"
#include "PacketBuffer.h"

namespace voe {
namespace media {

struct JitterStats {
    unsigned int packetsReceived;   // accepted by Put
    unsigned int packetsDuplicate;
    unsigned int packetsLate;       // after their playout time
    unsigned int packetsOverflow;   // dropped because the buffer was full
    unsigned int framesDropped;     // silence frames skipped to bring the delay down
    unsigned int framesShed;        // stale frames dropped at once after a delay spike
    unsigned int framesShortened;   // speech frames handed out to be played shorter
    unsigned int framesLengthened;  // speech frames handed out to be played longer
    unsigned int framesPlayed;      // kFrame answers
    unsigned int framesMissing;     // kMissing answers
    unsigned int framesWaited;      // of them, waits for a frame that may be late
    unsigned int framesSilence;     // kSilence answers
    int targetDelayMs;
    int currentDelayMs;             // buffered audio ahead of playout
    int playoutDelayMs;             // the playout transit above the path's base delay
};

class JitterBuffer {
public:
    static constexpr int kMaxPayload = PacketBuffer::kMaxPayload;
    static constexpr int kMaxStartMs = 120;
    static constexpr int kCatchUpHoldMs = 3000;
    static constexpr int kMaxLeadMs = 60;

    enum Result { kFrame = 0, kMissing = 1, kSilence = 2 };
    enum Stretch { kAsIs = 0, kShorter = 1, kMuchShorter = 2, kLonger = 3 };

    struct Frame {
        uint16_t sequence;
        uint32_t timestamp;
        uint8_t payloadType;
        bool marker;
        bool silence;      // as given to Put
        Stretch stretch;   // how the caller plays it (speech frames only)
        bool afterShed;    // stale frames were dropped just before it: the
                           // caller joins it to what it played last
        bool stale;        // playout runs a frame or more behind the excess
                           // it keeps and later frames are held: a caller
                           // that finds the frame quiet (a pause in speech)
                           // may drop it, as the buffer drops silence
                           // frames (not below that excess: there the
                           // waits that had brought playout to it come
                           // again, each a concealed frame)
        int samples;       // duration in timestamp units
        int length;        // payload bytes
        uint8_t payload[kMaxPayload];
    };

    // clockRate: RTP clock in Hz; frameSamples: the usual frame duration in
    // timestamp units (480 for our 30 ms Opus frames at 16 kHz), used until
    // packets say otherwise; maxFrames: the cap on held frames.
    JitterBuffer(int clockRate = 16000, int frameSamples = 480, int maxFrames = 64);

    // Offers a received frame. samples: its duration in timestamp units
    // (0 or less: the usual frame duration); silence: true for a silence
    // descriptor or comfort noise frame, after which gaps mean silence and
    // not loss. Returns false when it was not taken (duplicate, late,
    // empty or too long a payload).
    bool Put(uint16_t sequence, uint32_t timestamp, uint8_t payloadType, bool marker,
             const uint8_t* payload, int length, int samples, bool silence, int64_t arrivalMs);

    // The next step of playout (see above). `frame` is written only for
    // kFrame; `samples` receives the duration the caller must fill for any
    // answer.
    Result Get(int64_t nowMs, Frame* frame, int* samples) { return Get(nowMs, 0, frame, samples); }
    // The same where the caller decides ahead of the audio: the frame asked
    // for starts leadMs before nowMs (a frame of a wake is decided as of
    // the wake's end). The excess kept before a spike is held on the
    // audio's own timeline, so that a lead that shortened frames changed
    // does not leave the catch-up that much above (or below) it.
    Result Get(int64_t nowMs, int leadMs, Frame* frame, int* samples);

    // The frame held at the playout point, or null. Right after a kMissing
    // answer that is the frame which follows the missing one, if it came:
    // its Opus in-band FEC data may rebuild the missing one. It stays held
    // (Get hands it out next); the pointer is valid until the next Put,
    // Get or Reset.
    const PacketBuffer::Frame* NextFrame() const;

    // Forgets every frame and the stream (and what the delay manager learnt
    // of its timing).
    void Reset();

    JitterStats Stats() const;
    int TargetDelayMs() const;
    int Size() const { return packets_.Count(); }
    // The decision of the last Get (for traces and tests).
    DecisionLogic::Operation LastOperation() const { return lastOperation_; }

    // Limits of the target delay; defaults 20..1000 ms.
    void SetDelayLimits(int minMs, int maxMs);
    // How long a talkspurt plays on while playout runs a spike's queue
    // behind, waiting for a pause, before the stale frames are dropped.
    void SetShedWait(int ms) { shedWaitMs_ = ms > 0 ? ms : 0; }

private:
    void ForgetStream();
    int ToMs(int64_t samples) const;
    int64_t Transit(uint32_t timestamp, int64_t atMs) const;
    int64_t TargetTransit() const;
    DecisionLogic::State Observe(int64_t nowMs) const;
    void Advance(uint32_t limit, bool haveLimit);
    void Shed(int64_t nowMs);
    int KeptExcessMs() const;
    Result Play(const PacketBuffer::Frame& f, DecisionLogic::Operation op, bool stale, Frame* frame, int* samples);

    int clockRate_;
    int frameSamples_;
    PacketBuffer packets_;

    bool playing_;          // playout of a stream in progress
    bool haveStream_;       // something was played: lastTimestamp_ valid
    bool silent_;           // the last frame played was a silence frame
    uint32_t nextTimestamp_;
    uint32_t lastTimestamp_;   // of the last frame played or concealed
    uint16_t lastSequence_;
    int lastSamples_;
    int waits_;                // kWait answers at the playout point
    int dryExpands_;           // kExpand answers in a row with nothing held
    // Shedding a spike: until then playout shortens frames down to near its
    // target (DecisionLogic::kCatchUpMs), not only from kAccelerateMs. It
    // lasts seconds, not until the first frame played as it is: right
    // after the burst that ends a spike the path's base delay is still
    // that of the burst's last frames, and the excess shows only once
    // frames of the quick path come.
    int64_t catchUpUntilMs_;
    int shedWaitMs_ = 0;
    int64_t shedDueSinceMs_;   // since when playout runs a spike's queue behind; -1: it does not
    // The excess playout keeps while it is not behind (smoothed, 0 ..
    // kAccelerateMs, less the lead): a spike is shed down to it, not below.
    double keptExcessMs_;
    int leadMs_ = 0;           // of the Get being answered
    bool afterShed_;           // stale frames were dropped since the last frame played
    int64_t lastGetMs_;
    DecisionLogic::Operation lastOperation_;

    // Transit times are measured against the stream's first packet.
    bool haveTransitBase_;
    int64_t transitBaseMs_;
    uint32_t transitBaseTimestamp_;
    DelayManager delay_;
    // Reordering: the latest timestamp taken, and when a frame last came
    // after a later one (the path lets frames overtake: a missing frame
    // may be a straggler still on its way).
    bool haveNewest_;
    uint32_t newestTimestamp_;
    bool haveReorder_;
    int64_t lastReorderMs_;
    int minDelayMs_;
    int maxDelayMs_;

    JitterStats stats_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_JITTER_BUFFER_H
