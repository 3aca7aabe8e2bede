#include "DelayManager.h"

#include <math.h>
#include <stddef.h>

#include <utility>

namespace voe {
namespace media {

namespace {

// Transits older than this cannot hold the target any more (eight
// half-lives beyond the hold: what is left of their height is noise).
constexpr int64_t kMemoryMs = DelayManager::kHoldMs + 8 * DelayManager::kHalfLifeMs;
// The most transits ever left out (kIgnoredPerMille of a full memory).
constexpr int kMostIgnored = DelayManager::kMaxEntries * DelayManager::kIgnoredPerMille / 1000;
static_assert(kMostIgnored >= DelayManager::kIgnoredPeaks, "the least left out fits");

}  // namespace

DelayManager::DelayManager(int initialMs) : initialMs_(initialMs) {}

int DelayManager::TargetMs() const
{
    if (!HaveBase()) return initialMs_;
    const int learnt = static_cast<int>(targetTransitMs_ - baseMs_);
    return Learning() && learnt < initialMs_ ? initialMs_ : learnt;
}

void DelayManager::Forget()
{
    entries_.clear();
    haveFirst_ = false;
    baseMs_ = 0;
    targetTransitMs_ = 0;
}

void DelayManager::Update(int64_t transitMs, int64_t arrivalMs)
{
    // Frames that come within kBurstGapMs of each other are one burst (a
    // queue in the path letting go); what came before the burst tells
    // whether the path's delay fell.
    if (entries_.empty() || arrivalMs - entries_.back().arrivalMs > kBurstGapMs) {
        haveFloor_ = false;
        for (auto it = entries_.rbegin(); it != entries_.rend() && it->arrivalMs >= arrivalMs - kDropWindowMs; ++it) {
            if (!haveFloor_ || it->transitMs < floorBeforeBurstMs_) floorBeforeBurstMs_ = it->transitMs;
            haveFloor_ = true;
        }
    }
    if (haveFloor_ && transitMs < floorBeforeBurstMs_ - kLevelDropMs) {
        // The path is faster than all of the last kDropWindowMs: forget
        // the transits of the slower path, all above this one by more
        // than half the drop (the jitter of before stays).
        const int64_t limit = transitMs + kLevelDropMs / 2;
        std::deque<Entry> kept;
        for (const Entry& e : entries_)
            if (e.transitMs <= limit) kept.push_back(e);
        if (kept.size() != entries_.size()) ++levelDrops_;
        entries_.swap(kept);
    }
    // Within a burst, a frame far quicker than an earlier one of the same
    // burst shows that the earlier one waited in a queue: its transit is the
    // queue's, not the path's jitter, and is forgotten too.
    size_t burstStart = entries_.size();
    int64_t burstMax = transitMs;
    for (int64_t after = arrivalMs; burstStart > 0 && after - entries_[burstStart - 1].arrivalMs <= kBurstGapMs;) {
        --burstStart;
        after = entries_[burstStart].arrivalMs;
        if (entries_[burstStart].transitMs > burstMax) burstMax = entries_[burstStart].transitMs;
    }
    if (transitMs < burstMax - kLevelDropMs) {
        const int64_t limit = transitMs + kLevelDropMs / 2;
        std::deque<Entry> kept(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(burstStart));
        for (size_t i = burstStart; i < entries_.size(); ++i)
            if (entries_[i].transitMs <= limit) kept.push_back(entries_[i]);
        entries_.swap(kept);
    }
    if (!haveFirst_) {
        haveFirst_ = true;
        firstArrivalMs_ = arrivalMs;
    }
    entries_.push_back({arrivalMs, transitMs});
    while (entries_.size() > static_cast<size_t>(kMaxEntries) ||
           (!entries_.empty() && entries_.front().arrivalMs < arrivalMs - kMemoryMs))
        entries_.pop_front();
    Recompute(arrivalMs);
}

void DelayManager::Recompute(int64_t nowMs)
{
    bool haveBase = false;
    int64_t base = 0;
    for (const Entry& e : entries_) {
        const int64_t age = nowMs - e.arrivalMs;
        if (age <= kBaseWindowMs && (!haveBase || e.transitMs < base)) {
            base = e.transitMs;
            haveBase = true;
        }
    }
    if (!haveBase) base = entries_.back().transitMs;  // the newest is always in the window
    // The highest kIgnoredPerMille of the transits of the last kHoldMs
    // (at least kIgnoredPeaks) are left out: the rare straggler of a
    // heavy-tailed path is concealed rather than waited for.
    int recent = 0;
    for (const Entry& e : entries_)
        if (nowMs - e.arrivalMs <= kHoldMs) ++recent;
    int ignored = recent * kIgnoredPerMille / 1000;
    if (ignored < kIgnoredPeaks) ignored = kIgnoredPeaks;
    if (ignored > kMostIgnored) ignored = kMostIgnored;
    // Beyond kHoldMs a transit counts less, its height above the base
    // halving every kHalfLifeMs.
    int64_t top[kMostIgnored + 1];
    for (int i = 0; i <= ignored; ++i) top[i] = base;
    for (const Entry& e : entries_) {
        const int64_t age = nowMs - e.arrivalMs;
        double above = static_cast<double>(e.transitMs - base);
        if (above <= 0) continue;
        if (age > kHoldMs) above *= exp2(-static_cast<double>(age - kHoldMs) / kHalfLifeMs);
        int64_t held = base + static_cast<int64_t>(above);
        if (held <= top[ignored]) continue;  // below all kept: most are
        for (int i = 0; i <= ignored; ++i)
            if (held > top[i]) std::swap(held, top[i]);
    }
    const int64_t peak = top[ignored];
    baseMs_ = base;
    targetTransitMs_ = (peak > base ? peak : base) + kMarginMs;
}

}  // namespace media
}  // namespace voe
