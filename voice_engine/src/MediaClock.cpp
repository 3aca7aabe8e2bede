#include "MediaClock.h"

#include <algorithm>
#include <vector>

#include "platform/MediaTiming.h"

namespace voe {

namespace {

constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kMaxLag = std::chrono::milliseconds(100);

// The process-wide meeting point of fast clocks.
class FastClockHub {
public:
    // Built once and never destroyed: a media thread may still wait in it
    // while the process exits (an exit() with engines alive), and a
    // destroyed hub would be used after free or hang in its destructor.
    static FastClockHub& Instance() {
        static FastClockHub* hub = new FastClockHub;
        return *hub;
    }

    void Join(const MediaClock* clock, uint64_t& start) {
        std::lock_guard<std::mutex> lock(mutex_);
        start = SlowestLocked();
        members_.push_back({clock, start, false});
    }

    void Leave(const MediaClock* clock) {
        std::lock_guard<std::mutex> lock(mutex_);
        members_.erase(std::remove_if(members_.begin(), members_.end(),
                                      [clock](const Member& m) { return m.clock == clock; }),
                       members_.end());
        changed_.notify_all();
    }

    void Stop(const MediaClock* clock) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Member* m = FindLocked(clock)) m->stopped = true;
        changed_.notify_all();
    }

    // Holding waits for the tick in progress to finish, so that whatever
    // the caller does next falls between two ticks of every clock, never
    // into the middle of one. Holding held clocks again changes nothing.
    void Hold(bool hold) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!hold) {
            holdAt_ = UINT64_MAX;
            changed_.notify_all();
            return;
        }
        if (holdAt_ != UINT64_MAX) return;
        // The tick in progress may finish; with no clock running there is
        // none, and a clock that starts later waits for its first step (so
        // that a test holding before an engine starts knows the tick its
        // calls fall before).
        holdAt_ = AnyRunningLocked() ? SlowestLocked() + 1 : SlowestLocked();
        changed_.notify_all();
        changed_.wait(lock, [&] { return holdAt_ == UINT64_MAX || AtHoldLocked(); });
    }

    // Lets held clocks run `ticks` more ticks and waits until they have.
    bool Step(uint64_t ticks) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (holdAt_ == UINT64_MAX || members_.empty()) return false;
        holdAt_ += ticks;
        changed_.notify_all();
        changed_.wait(lock, [&] { return holdAt_ == UINT64_MAX || AtHoldLocked(); });
        return true;
    }

    // Records that clock finished `finished` ticks and waits until every
    // other member has finished as many. False when the clock was stopped.
    bool Advance(const MediaClock* clock, uint64_t finished) {
        std::unique_lock<std::mutex> lock(mutex_);
        Member* m = FindLocked(clock);
        if (m == nullptr) return false;
        m->finished = finished;
        changed_.notify_all();
        changed_.wait(lock, [&] {
            Member* self = FindLocked(clock);
            return self == nullptr || self->stopped || (finished < holdAt_ && SlowestLocked() >= finished);
        });
        m = FindLocked(clock);
        return m != nullptr && !m->stopped;
    }

private:
    struct Member {
        const MediaClock* clock;
        uint64_t finished;
        bool stopped;
    };

    Member* FindLocked(const MediaClock* clock) {
        for (Member& m : members_)
            if (m.clock == clock) return &m;
        return nullptr;
    }
    // Whether every running clock has finished the ticks the hold allows.
    bool AtHoldLocked() const {
        for (const Member& m : members_)
            if (!m.stopped && m.finished < holdAt_) return false;
        return true;
    }
    bool AnyRunningLocked() const {
        for (const Member& m : members_)
            if (!m.stopped) return true;
        return false;
    }
    // Stopped members no longer hold the others back.
    uint64_t SlowestLocked() const {
        uint64_t slowest = UINT64_MAX;
        for (const Member& m : members_)
            if (!m.stopped) slowest = std::min(slowest, m.finished);
        return slowest == UINT64_MAX ? 0 : slowest;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Member> members_;
    uint64_t holdAt_ = UINT64_MAX;  // no clock starts this tick or a later one
};

}  // namespace

void MediaClock::HoldFastClocks(bool hold) { FastClockHub::Instance().Hold(hold); }

bool MediaClock::StepFastClocks(unsigned int ticks) { return FastClockHub::Instance().Step(ticks); }

uint64_t MediaClockWakeStats::LateUsAt(double fraction) const {
    if (wakes == 0) return 0;
    const double wanted = fraction * static_cast<double>(wakes);
    uint64_t seen = 0;
    for (unsigned int i = 0; i < kLateBins; ++i) {
        seen += late[i];
        if (static_cast<double>(seen) >= wanted) return i + 1 < kLateBins ? (i + 1) * uint64_t{kLateBinUs} : maxLateUs;
    }
    return maxLateUs;
}

MediaClock::MediaClock(webrtc::ClockMode mode, unsigned int ticksPerWake)
    : mode_(mode), ticksPerWake_(Clamp(ticksPerWake)) {
    if (mode_ == webrtc::kClockFast) {
        uint64_t start = 0;
        FastClockHub::Instance().Join(this, start);
        finished_.store(start, std::memory_order_release);
    } else {
        // On Windows this raises the timer resolution, where needed, for as
        // long as the clock (the engine's media thread) exists.
        waiter_.reset(new platform::PreciseWait);
    }
}

MediaClock::~MediaClock() {
    if (mode_ == webrtc::kClockFast) FastClockHub::Instance().Leave(this);
}

int MediaClock::WaitKind() const {
    return waiter_ ? static_cast<int>(waiter_->GetKind()) : -1;
}

void MediaClock::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    if (waiter_) waiter_->Wake();
    if (mode_ == webrtc::kClockFast) FastClockHub::Instance().Stop(this);
}

bool MediaClock::WaitNextTick() {
    if (mode_ == webrtc::kClockRealTime) return WaitRealTime();
    uint64_t finished = finished_.load(std::memory_order_relaxed);
    if (started_) finished_.store(++finished, std::memory_order_release);
    started_ = true;
    return FastClockHub::Instance().Advance(this, finished);
}

bool MediaClock::WaitRealTime() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    uint64_t finished = finished_.load(std::memory_order_relaxed);
    if (!started_) {
        started_ = true;
        start_ = now;
        // The first wait runs on the media thread: it joins MMCSS here and
        // leaves at its last wait, on the same thread.
        mmcss_.reset(new platform::MmcssThread(L"Pro Audio"));
        joinedMmcss_ = mmcss_->Joined();
    } else {
        finished_.store(++finished, std::memory_order_release);
    }
    if (stopped_) {
        mmcss_.reset();
        return false;
    }
    if (batchLeft_ > 0) {  // the rest of this wake's ticks, back to back
        --batchLeft_;
        wakeTicks_ = 0;
        return true;
    }
    // With fewer ticks per wake than a packet has, a wake ends at the next
    // frame boundary on the way to it.
    unsigned int batch = std::min(std::max(ticksToPacket_, 1u), kMaxTicksPerWake);
    if (batch > ticksPerWake_) batch = batch - ticksPerWake_ * ((batch - 1) / ticksPerWake_);
    batchLeft_ = batch - 1;
    wakeTicks_ = batch;
    // Wait for the due time of the batch's last tick.
    const auto offset = kTick * static_cast<int64_t>(finished + batch - 1);
    auto due = start_ + offset;
    if (now - due > kMaxLag) {
        // Fell behind (the machine was busy): skip, don't catch up in a rush.
        const auto skipped = std::chrono::duration_cast<std::chrono::milliseconds>(now - due) / kTick;
        stats_.skippedTicks += static_cast<uint64_t>(skipped);
        start_ = now - offset;
        due = now;
    }
    // The wait itself runs without the lock: Stop wakes it through the
    // waiter.
    lock.unlock();
    waiter_->WaitUntil(due);
    lock.lock();
    if (stopped_) {
        mmcss_.reset();
        return false;
    }
    const auto late = std::chrono::steady_clock::now() - due;
    const uint64_t lateUs =
        late.count() > 0 ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(late).count()) : 0;
    ++stats_.wakes;
    stats_.maxLateUs = std::max(stats_.maxLateUs, lateUs);
    stats_.late[std::min<uint64_t>(lateUs / MediaClockWakeStats::kLateBinUs, MediaClockWakeStats::kLateBins - 1)]++;
    return true;
}

}  // namespace voe
