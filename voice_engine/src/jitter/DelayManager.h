// The delay playout should keep, learnt from packet arrivals.
//
// Each frame's transit is its arrival minus the time its timestamp stands
// for (on any fixed offset). A frame is on time when playout reaches it no
// sooner than its transit says it came; so the delay manager tracks the
// playout transit that covers the frames of the recent past:
//   * the target transit is the highest transit of the last kHoldMs but
//     the highest kIgnoredPerMille of them, and at least kIgnoredPeaks (a
//     stray frame, such as one the receiving thread woke late for, does
//     not set the delay for seconds), plus kMarginMs; older transits still
//     count, their height above the base halving every kHalfLifeMs beyond
//     kHoldMs, so the target comes down smoothly once the jitter is gone.
//     The hold is long (seconds of frames) because the stragglers of a
//     heavy-tailed path are rare: a target that forgets them within a
//     second or two rises and falls with each one, and every rise and fall
//     moves the played timeline; held, it is steady, and the few frames
//     beyond it are concealed;
//   * the base is the lowest transit of the last kBaseWindowMs: the path's
//     own delay, against which the target is given as a delay in ms;
//   * when transits fall by more than kLevelDropMs below the lowest of the
//     kDropWindowMs before the current burst of arrivals (frames that come
//     within kBurstGapMs of each other: a queue in the path letting go),
//     the path's delay fell (a delay spike has passed): the transits of the
//     slower path are forgotten at once, so the target returns to what the
//     jitter needs instead of holding the spike; so are those of frames
//     that came in one burst with a frame kLevelDropMs quicker than they
//     (they waited in a queue: a burst at the start of a stream, or at the
//     end of a spike).
#ifndef VOE_MEDIA_DELAY_MANAGER_H
#define VOE_MEDIA_DELAY_MANAGER_H

#include <stdint.h>

#include <deque>

namespace voe {
namespace media {

class DelayManager {
public:
    static constexpr int kMarginMs = 10;
    static constexpr int64_t kHoldMs = 10000;
    static constexpr int kHalfLifeMs = 1000;
    static constexpr int64_t kBurstGapMs = 30;
    static constexpr int64_t kBaseWindowMs = 1000;
    static constexpr int64_t kDropWindowMs = 500;
    static constexpr int kLevelDropMs = 100;
    static constexpr int kMaxEntries = 1024;
    static constexpr int64_t kLearnMs = 2000;
    static constexpr int kIgnoredPeaks = 1;
    static constexpr int kIgnoredPerMille = 10;

    // initialMs: the least target delay for the first kLearnMs of a stream,
    // before the jitter is known (growing it later costs a stretch of
    // playout or a wait).
    explicit DelayManager(int initialMs);

    // One frame: its transit in ms (any constant offset) and its arrival.
    void Update(int64_t transitMs, int64_t arrivalMs);
    // Forgets every transit (a new stream on another time base).
    void Forget();

    bool HaveBase() const { return !entries_.empty(); }
    // The lowest transit of the last kBaseWindowMs.
    int64_t BaseTransitMs() const { return baseMs_; }
    // The playout transit that keeps recent frames on time.
    int64_t TargetTransitMs() const { return targetTransitMs_; }
    // The same as a delay above the base.
    int TargetMs() const;
    // Within the first kLearnMs of the stream.
    bool Learning() const { return !HaveBase() || entries_.back().arrivalMs - firstArrivalMs_ < kLearnMs; }
    // How often the path's delay fell and its transits were forgotten.
    unsigned int LevelDrops() const { return levelDrops_; }

private:
    struct Entry {
        int64_t arrivalMs;
        int64_t transitMs;
    };
    void Recompute(int64_t nowMs);

    int initialMs_;
    bool haveFirst_ = false;
    int64_t firstArrivalMs_ = 0;  // of the stream's first frame
    std::deque<Entry> entries_;  // in arrival order
    int64_t baseMs_ = 0;
    int64_t targetTransitMs_ = 0;
    unsigned int levelDrops_ = 0;
    bool haveFloor_ = false;
    int64_t floorBeforeBurstMs_ = 0;  // the lowest transit before the current burst
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_DELAY_MANAGER_H
