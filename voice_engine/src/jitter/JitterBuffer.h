// Adaptive jitter buffer of one receiving channel. It holds received frames
// (any payload: Opus, G.711, silence descriptors) in timestamp order and
// hands them out one frame at a time at the pace of playout.
//
// Use: Put every accepted RTP packet with its arrival time; call Get once
// each time the decoder needs its next frame (for 30 ms frames on every
// third 10 ms tick; for 10 ms frames on every tick) with the current time.
// Get answers:
//   kFrame    the next frame in order (copied out);
//   kMissing  the next frame has not come: conceal one frame of
//             `samples` timestamp units;
//   kSilence  nothing to play: the sender is silent (after a silence
//             descriptor, before the first packet, or after the buffer ran
//             dry for good): play `samples` of comfort noise.
// Times are in milliseconds of any monotonic clock; the playout clock and
// the packets' timestamps are both in RTP timestamp units of clockRate.
//
// Rules it keeps:
//   * reorders by timestamp; drops duplicates (same sequence number or
//     timestamp held or played) and packets that come after their frame was
//     played or concealed (late);
//   * the target delay follows a high percentile of recent jitter (see
//     DelayEstimator.h): it rises within a few late packets and forgets a
//     spike within seconds after it passed;
//   * starts (and restarts after silence or after running dry) once the
//     first frame has waited the target delay, but no more than
//     kMaxStartMs: a spike that the target has just learnt does not hold
//     the restart back, the level grows by waiting for late frames if it
//     must;
//   * catches up whenever a frame or more above the target is held: a
//     silence frame is skipped (its comfort noise is the same as the
//     next's); a speech frame is handed out with `shorten` set, and the
//     caller plays it 10 ms shorter (Shortener.h), so the buffer drains a
//     third faster than real time without a gap;
//   * when the next frame is not there and nothing later is either, it
//     answers kMissing twice without moving on (the frame may be late:
//     waiting for it grows the delay), then gives up the stream: kSilence
//     until frames come again and have waited the target delay;
//   * sequence numbers and timestamps wrap (serial number arithmetic);
//     a timestamp jump of more than 10 s either way starts a new stream;
//   * holds at most maxFrames frames of at most kMaxPayload bytes each;
//     on overflow the oldest frame is dropped.
#ifndef VOE_MEDIA_JITTER_BUFFER_H
#define VOE_MEDIA_JITTER_BUFFER_H

#include <stdint.h>

#include <vector>

#include "DelayEstimator.h"

namespace voe {
namespace media {

struct JitterStats {
    unsigned int packetsReceived;   // accepted by Put
    unsigned int packetsDuplicate;
    unsigned int packetsLate;       // after their playout time
    unsigned int packetsOverflow;   // dropped because the buffer was full
    unsigned int framesDropped;     // silence frames skipped to bring the delay down
    unsigned int framesShortened;   // speech frames handed out to be played shorter
    unsigned int framesPlayed;      // kFrame answers
    unsigned int framesMissing;     // kMissing answers
    unsigned int framesSilence;     // kSilence answers
    int targetDelayMs;
    int currentDelayMs;             // buffered audio ahead of playout
};

class JitterBuffer {
public:
    static constexpr int kMaxPayload = 1500;
    static constexpr int kMaxStartMs = 100;

    enum Result { kFrame = 0, kMissing = 1, kSilence = 2 };

    struct Frame {
        uint16_t sequence;
        uint32_t timestamp;
        uint8_t payloadType;
        bool marker;
        bool silence;      // as given to Put
        bool shorten;      // play it 10 ms shorter: the buffer is catching up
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
    Result Get(int64_t nowMs, Frame* frame, int* samples);

    // The frame held at the playout point, or null. Right after a kMissing
    // answer that is the frame which follows the missing one, if it came:
    // its Opus in-band FEC data may rebuild the missing one. It stays held
    // (Get hands it out next); the pointer is valid until the next Put,
    // Get or Reset.
    const Frame* NextFrame() const;

    // Forgets every frame and the stream (jitter estimate kept).
    void Reset();

    JitterStats Stats() const;
    int TargetDelayMs() const;
    int Size() const { return count_; }

    // Limits of the target delay; defaults 20..1000 ms.
    void SetDelayLimits(int minMs, int maxMs);

private:
    struct Slot {
        bool used;
        int64_t arrivalMs;
        Frame frame;
    };

    int FindSlot(uint32_t timestamp) const;
    int OldestSlot() const;
    void Remove(int slot);
    void MeasureTransit(uint32_t timestamp, int64_t arrivalMs);
    int ExcessMs() const;
    int BufferedSamples() const;
    bool StartIfDue(int64_t nowMs);
    void Advance(uint32_t limit, bool haveLimit);
    void ForgetStream();
    int ToMs(int64_t samples) const;

    int clockRate_;
    int frameSamples_;
    int maxFrames_;
    std::vector<Slot> slots_;
    int count_;

    bool playing_;          // playout of a stream in progress
    bool haveStream_;       // something was played: lastTimestamp_ valid
    bool silent_;           // the last frame played was a silence frame
    uint32_t nextTimestamp_;
    uint32_t lastTimestamp_;   // of the last frame played or concealed
    uint16_t lastSequence_;
    int lastSamples_;
    int emptyGets_;            // kMissing answers in a row on an empty buffer
    int64_t waitingSinceMs_;   // arrival of the first frame held while waiting

    // Transit times are measured against the stream's first packet.
    bool haveTransitBase_;
    int64_t transitBaseMs_;
    uint32_t transitBaseTimestamp_;
    DelayEstimator delay_;
    int minDelayMs_;
    int maxDelayMs_;

    JitterStats stats_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_JITTER_BUFFER_H
