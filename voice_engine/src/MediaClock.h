// Paces an engine's media thread in 10 ms ticks.
//
// Real time: tick k is due at start + k * 10 ms of the steady clock. The
// thread wakes once per 30 ms frame (three ticks) or, with six ticks per
// wake, once per outgoing packet of two paired frames, when the last tick
// is due, and runs the ticks back to back (the engine chooses, see
// VoiceEngineImpl::ChooseTicksPerWake). The
// engine tells the clock after each tick how many ticks remain until its
// next packet is complete (SetTicksToPacket), so that a wake ends where a
// frame or a packet is ready and none waits for a later wake. Sound devices
// hand their blocks over through FIFOs that hold a wake's burst of up to
// 60 ms (src/device), so no device needs a block sooner; each wake costs
// kernel time and evicts the codec state from the caches, so fewer, fuller
// wakes cost less. A thread
// that falls more than 100 ms behind skips the missed ticks rather than
// running them in a rush.
//
// Fast: ticks run back to back, but all fast clocks of the process advance
// in step: a clock starts tick k only once every other fast clock has
// finished k ticks. Two engines joined in one process thus see each other's
// packets at the same virtual times as they would in real time, only sooner.
// A clock that joins starts at the count of the slowest clock present.
//
// On Windows the real-time waits use a high-resolution waitable timer, or
// a 1 ms timer interrupt while the clock exists (platform/MediaTiming.h),
// and the media thread is registered with MMCSS ("Pro Audio") from its
// first wait until its last.
#ifndef VOICE_ENGINE_MEDIACLOCK_H
#define VOICE_ENGINE_MEDIACLOCK_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "webrtc/voe_host.h"

namespace platform {
class PreciseWait;
class MmcssThread;
}  // namespace platform

namespace voe {

// How the real-time clock's wakes went: lateness is the time from a wake's
// due time to its return from the wait, in bins of kLateBinUs (the last bin
// holds everything later).
struct MediaClockWakeStats {
    static constexpr unsigned int kLateBinUs = 250;
    static constexpr unsigned int kLateBins = 201;  // 0 .. 50 ms, then later
    uint64_t wakes = 0;
    uint64_t skippedTicks = 0;  // ticks given up after falling behind
    uint64_t maxLateUs = 0;
    uint64_t late[kLateBins] = {};
    // The lateness below which `fraction` (0..1) of the wakes fell, in
    // microseconds (the upper edge of its bin).
    uint64_t LateUsAt(double fraction) const;
};

class MediaClock {
public:
    // ticksPerWake: real time runs at most this many ticks per wake
    // (1..kMaxTicksPerWake).
    MediaClock(webrtc::ClockMode mode, unsigned int ticksPerWake);
    // Changes it; takes effect at the next wake. Media thread only.
    void SetTicksPerWake(unsigned int ticks) { ticksPerWake_ = Clamp(ticks); }
    ~MediaClock();
    MediaClock(const MediaClock&) = delete;
    MediaClock& operator=(const MediaClock&) = delete;

    // Blocks until the next tick may start; false once Stop was called.
    // The first call marks nothing finished; each later one first marks
    // the previous tick finished.
    bool WaitNextTick();
    // Real time: the next wake comes when the tick `ticks` ticks from now
    // (1..kMaxTicksPerWake) is due, the end of the next packet. Called by
    // the media thread between ticks; takes effect at the next wake.
    void SetTicksToPacket(unsigned int ticks) { ticksToPacket_ = ticks; }
    static constexpr unsigned int kMaxTicksPerWake = 6;
    // Makes a waiting or later WaitNextTick return false. Any thread.
    void Stop();
    // After WaitNextTick returned true: the ticks of the wake that this
    // tick begins (this one included), 0 when it continues a wake. The fast
    // clock runs every tick on its own: always 1. Media thread only.
    unsigned int WakeTicks() const { return wakeTicks_; }
    // Ticks finished so far; any thread.
    uint64_t Ticks() const { return finished_.load(std::memory_order_acquire); }
    webrtc::ClockMode Mode() const { return mode_; }
    // Real time: the wakes so far. Media thread, or once it has ended.
    const MediaClockWakeStats& WakeStats() const { return stats_; }
    // Real time: how the waits are made (platform::PreciseWait::Kind), and
    // whether the media thread joined MMCSS (Windows; false elsewhere).
    int WaitKind() const;
    bool JoinedMmcss() const { return joinedMmcss_; }
    // Real time, after WaitNextTick returned true: when tick 0 was due, in
    // nanoseconds of std::chrono::steady_clock (moved on when the clock
    // skipped ticks, so that tick k stays due at StartNs + k * 10 ms).
    // Media thread only.
    int64_t StartNs() const { return std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch()).count(); }
    // While held, no fast clock of the process starts a tick; holding
    // returns once the tick in progress has finished.
    static void HoldFastClocks(bool hold);
    // Held clocks run ticks more ticks; returns when they have (false when
    // not held or no fast clock runs).
    static bool StepFastClocks(unsigned int ticks);

private:
    bool WaitRealTime();
    static unsigned int Clamp(unsigned int ticks) { return ticks < 1 ? 1 : ticks > kMaxTicksPerWake ? kMaxTicksPerWake : ticks; }

    const webrtc::ClockMode mode_;
    unsigned int ticksPerWake_;  // media thread only
    std::atomic<uint64_t> finished_{0};
    bool started_ = false;  // media thread only
    unsigned int ticksToPacket_ = kMaxTicksPerWake;  // media thread only
    unsigned int wakeTicks_ = 1;  // media thread only
    unsigned int batchLeft_ = 0;  // ticks of this wake still to run; media thread only
    // Real time.
    std::mutex mutex_;
    bool stopped_ = false;
    std::chrono::steady_clock::time_point start_;  // when tick 0 was due
    std::unique_ptr<platform::PreciseWait> waiter_;  // real time
    std::unique_ptr<platform::MmcssThread> mmcss_;  // media thread only
    bool joinedMmcss_ = false;
    MediaClockWakeStats stats_;  // media thread only
};

}  // namespace voe

#endif  // VOICE_ENGINE_MEDIACLOCK_H
