// What a thread that keeps real time needs from the system.
//
// PreciseWait: sleeps until a deadline of std::chrono::steady_clock, waking
// early when Wake is called from any thread. On Windows a plain wait ends
// on the system's timer interrupt, every 15.6 ms by default, so a 10 ms
// clock would be up to 15 ms late: the wait uses a high-resolution
// waitable timer (CreateWaitableTimerExW with
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803 and later), and
// where the system has none, an ordinary waitable timer with the timer
// interrupt raised to 1 ms (timeBeginPeriod(1)) for the object's lifetime.
// The environment variable RTVOICE_WINDOWS_TIMER=period forces the second
// way (for tests). Elsewhere a condition variable's timed wait, which the
// kernel ends at the deadline already.
//
// MmcssThread: registers the calling thread with the Multimedia Class
// Scheduler Service (AvSetMmThreadCharacteristicsW) for the object's
// lifetime, as audio engines on Windows do, so that a busy machine does
// not starve it; the object must be destroyed on the same thread. Nothing
// elsewhere.
#ifndef PLATFORM_MEDIATIMING_H
#define PLATFORM_MEDIATIMING_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class PreciseWait {
public:
    enum Kind {
        kHighResolutionTimer,  // Windows: CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
        kOneMsPeriodTimer,     // Windows: a waitable timer under timeBeginPeriod(1)
        kConditionVariable     // elsewhere
    };
    PreciseWait();
    ~PreciseWait();
    PreciseWait(const PreciseWait&) = delete;
    PreciseWait& operator=(const PreciseWait&) = delete;

    // Returns at `due` or once Wake was called (then at once, every time).
    void WaitUntil(std::chrono::steady_clock::time_point due);
    void Wake();
    Kind GetKind() const { return kind_; }
    static const char* KindName(Kind kind);

private:
    Kind kind_;
#if defined(_WIN32)
    void* timer_ = nullptr;  // HANDLE
    void* woken_ = nullptr;  // HANDLE, a manual-reset event
    bool period_ = false;    // timeBeginPeriod(1) in force
#else
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
#endif
};

class MmcssThread {
public:
    // task: "Pro Audio", "Audio", ... (the system's task names).
    explicit MmcssThread(const wchar_t* task);
    ~MmcssThread();
    MmcssThread(const MmcssThread&) = delete;
    MmcssThread& operator=(const MmcssThread&) = delete;
    bool Joined() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace platform

#endif  // PLATFORM_MEDIATIMING_H
