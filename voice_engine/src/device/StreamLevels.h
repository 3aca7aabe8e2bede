// How full a sound stream's FIFO is kept, given the media thread's burst
// (the blocks it reads or writes back to back at each wake, which it tells
// the device through Wake): the rules the sound system backends share.
//
// Capture: the FIFO must hold a wake's burst when the wake comes; whatever
// it always holds beyond that, plus a margin, is latency. Playout: a wake's
// burst goes to the device as soon as it is written, behind a margin of
// silence when the stream starts or starts again after running out.
#ifndef VOICE_ENGINE_DEVICE_STREAMLEVELS_H
#define VOICE_ENGINE_DEVICE_STREAMLEVELS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "AudioDevice.h"
#include "SampleFifo.h"

namespace voe {

// The media thread's side of a capture FIFO.
class CaptureLevels {
public:
    // Wakes over which the FIFO's lowest level is watched before its
    // standing surplus is dropped.
    static constexpr unsigned kWindow = 32;
    // What capture keeps beyond a wake's burst at least (5 ms).
    static constexpr size_t kSlack = 5 * kSampleRate / 1000;

    // At a wake of `burst` samples with `held` in the FIFO: how many of the
    // oldest samples to drop now. `keep` is the surplus kept beyond the
    // burst; `fragment` what the device delivers at once. The first wake
    // drops what piled up before the engine ran (down to a fragment and
    // `keep`); each window of wakes after it drops the surplus that never
    // went below `keep`. Wakes that find less than a burst (the stream is
    // starting) count for nothing.
    size_t Wake(size_t held, size_t burst, size_t keep, size_t fragment) {
        if (held < burst) return 0;
        flowing_ = true;
        const size_t surplus = held - burst;
        if (!trimmed_) {
            trimmed_ = true;
            // A fragment that comes just before each wake would leave
            // nothing over: a little silence first gives the reads slack
            // against a fragment that comes late.
            if (surplus < kSlack) pad_ = kSlack - surplus;
            return surplus > keep + fragment ? surplus - keep - fragment : 0;
        }
        lowest_ = std::min(lowest_, surplus);
        if (++windowWakes_ < kWindow) return 0;
        const size_t drop = lowest_ > keep ? lowest_ - keep : 0;
        windowWakes_ = 0;
        lowest_ = SIZE_MAX;
        return drop;
    }
    // One block: the silence the first wake asked for, then the FIFO's
    // samples, silence after them where it had too few. Returns the samples
    // that were not filled in for lack of audio (short of kBlockSamples:
    // a short read).
    size_t Read(SampleFifo& fifo, int16_t block[kBlockSamples]) {
        const size_t pad = std::min<size_t>(pad_, kBlockSamples);
        pad_ -= pad;
        std::fill(block, block + pad, int16_t(0));
        const size_t got = pad + fifo.Read(block + pad, kBlockSamples - pad);
        std::fill(block + got, block + kBlockSamples, int16_t(0));
        padded_ = pad + (kBlockSamples - got);
        paddedAfter_ = kBlockSamples - got;
        return got;
    }
    // The silence the last Read put in place of audio (the first wake's,
    // and a short read's).
    size_t Padded() const { return padded_; }
    // The part of it after the block's audio (a short read's): it moves the
    // capture from the next block on, the rest from this block on.
    size_t PaddedAfter() const { return paddedAfter_; }
    // Whether a wake's burst has come: short reads count from then on.
    bool Flowing() const { return flowing_; }

private:
    bool flowing_ = false;
    bool trimmed_ = false;  // the surplus at the first wake is gone
    size_t pad_ = 0;        // silence still to read before the FIFO's samples
    size_t padded_ = 0;
    size_t paddedAfter_ = 0;
    unsigned windowWakes_ = 0;
    size_t lowest_ = SIZE_MAX;  // the lowest surplus over a burst in this window
};

// The device's side of a playout queue (its FIFO and what the device has
// queued): the same watch as capture's. When a burst has come, the queue
// should hold the burst and the margin; what it always holds beyond that
// over a window of wakes (a device that took its first audio late, and
// plays it ever since that late) is latency.
class PlayoutLevels {
public:
    // When the wake's burst of `burst` samples is complete and `queued`
    // samples wait in all: how many of the oldest to drop now. `keep`:
    // what is kept beyond the burst.
    size_t Burst(size_t queued, size_t burst, size_t keep) {
        if (queued < burst) return 0;
        lowest_ = std::min(lowest_, queued - burst);
        if (++windowWakes_ < CaptureLevels::kWindow) return 0;
        const size_t drop = lowest_ > keep ? lowest_ - keep : 0;
        windowWakes_ = 0;
        lowest_ = SIZE_MAX;
        return drop;
    }
    // A new start (the device ran out, or the stream started again).
    void Restart() {
        windowWakes_ = 0;
        lowest_ = SIZE_MAX;
    }

private:
    unsigned windowWakes_ = 0;
    size_t lowest_ = SIZE_MAX;
};

// Playout: the samples to drop from a FIFO that holds `held` when more than
// two bursts and the margin wait (the device plays slower than the engine's
// clock runs, or it stalled): back to one burst.
inline size_t PlayoutExcess(size_t held, size_t burst, size_t margin) {
    return held > 2 * burst + margin ? held - burst : 0;
}

// The media thread's writes of a wake: which one completes the burst, so
// that the device can be told to take it at once.
class WakeWrites {
public:
    void Wake(unsigned blocks) { left_ = blocks; }
    // After each block written: true for the wake's last one (and for every
    // block of a writer that never says when its wake begins).
    bool Written() {
        if (left_ > 1) {
            --left_;
            return false;
        }
        left_ = 0;
        return true;
    }

private:
    unsigned left_ = 0;
};

}  // namespace voe

#endif  // VOICE_ENGINE_DEVICE_STREAMLEVELS_H
