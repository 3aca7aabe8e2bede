// The media clock in real time, as an engine's media thread runs it, for
// ten seconds: one wake per 10 ms tick (the hardest pace for the system's
// timer). It checks what cannot depend on the machine's load:
//   - the clock kept 100 ticks a second within 1 %, counting the ticks it
//     reports it gave up after falling more than 100 ms behind (a stalled
//     thread) as kept;
//   - the wait is made the way asked for: on Windows "period" (the
//     environment variable RTVOICE_WINDOWS_TIMER=period forces the 1 ms
//     timer interrupt) or "auto" (the high-resolution timer where the system
//     has it), and the media thread joined MMCSS.
// How late the wakes came (median, 99th percentile, largest) is printed as
// a figure, not judged: on a loaded machine it says as much about the load
// as about the clock.
//
//   clock_timing_check auto|period [SECONDS]
//   clock_timing_check plain [SECONDS]   for comparison, no check: the
//       lateness of the same 10 ms deadlines waited for with a standard
//       condition variable, as the clock waited before the platform waits
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "MediaClock.h"
#include "platform/MediaTiming.h"

namespace {

int Plain(int seconds)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<double> lateMs;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    for (int k = 1; k <= seconds * 100; ++k) {
        const auto due = start + std::chrono::milliseconds(10 * k);
        cv.wait_until(lock, due, [] { return false; });
        lateMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count());
    }
    std::sort(lateMs.begin(), lateMs.end());
    std::printf("plain condition variable: wakes %zu, late by: median %.2f ms, 99th percentile %.2f ms, largest %.2f ms\n",
                lateMs.size(), lateMs[lateMs.size() / 2], lateMs[lateMs.size() * 99 / 100], lateMs.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (argc >= 2 && std::strcmp(argv[1], "plain") == 0)
        return Plain(seconds);
    if (argc < 2 || (std::strcmp(argv[1], "auto") != 0 && std::strcmp(argv[1], "period") != 0)) {
        std::printf("usage: clock_timing_check auto|period|plain [SECONDS]\n");
        return 2;
    }
    const bool period = std::strcmp(argv[1], "period") == 0;
    int failures = 0;

    voe::MediaClock clock(webrtc::kClockRealTime, 1);
    std::chrono::steady_clock::time_point first{};
    std::thread media([&] {
        bool started = false;
        while (clock.WaitNextTick()) {
            if (!started) {
                first = std::chrono::steady_clock::now();
                started = true;
            }
            clock.SetTicksToPacket(voe::MediaClock::kMaxTicksPerWake);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    clock.Stop();
    const auto stopped = std::chrono::steady_clock::now();
    media.join();

    const voe::MediaClockWakeStats& stats = clock.WakeStats();
    const double elapsedMs = std::chrono::duration<double, std::milli>(stopped - first).count();
    const double expected = elapsedMs / 10.0;
    // Ticks counts the ticks finished: the one begun at the last wake is not.
    const double kept = static_cast<double>(clock.Ticks() + 1 + stats.skippedTicks);
    const auto kind = static_cast<platform::PreciseWait::Kind>(clock.WaitKind());
    std::printf("clock (%s): %s; MMCSS %s\n", argv[1], platform::PreciseWait::KindName(kind),
                clock.JoinedMmcss() ? "joined" : "not joined");
    std::printf("  %.0f ms: %llu ticks (%.2f/s), %llu skipped after falling behind, %.0f expected\n", elapsedMs,
                static_cast<unsigned long long>(clock.Ticks()), clock.Ticks() * 1000.0 / elapsedMs,
                static_cast<unsigned long long>(stats.skippedTicks), expected);
    std::printf("  wakes %llu, late by: median <= %.2f ms, 99th percentile <= %.2f ms, largest %.2f ms\n",
                static_cast<unsigned long long>(stats.wakes), stats.LateUsAt(0.5) / 1000.0,
                stats.LateUsAt(0.99) / 1000.0, stats.maxLateUs / 1000.0);

    if (std::fabs(kept - expected) > 0.01 * expected + 1) {
        std::printf("FAIL: the clock ran %.0f ticks (skipped ones included) in %.0f ms, not %.0f within 1 %%\n", kept,
                    elapsedMs, expected);
        ++failures;
    }
    if (stats.wakes + 2 < clock.Ticks()) {
        std::printf("FAIL: %llu wakes for %llu ticks at one tick a wake\n",
                    static_cast<unsigned long long>(stats.wakes), static_cast<unsigned long long>(clock.Ticks()));
        ++failures;
    }
#if defined(_WIN32)
    if (period && kind != platform::PreciseWait::kOneMsPeriodTimer) {
        std::printf("FAIL: RTVOICE_WINDOWS_TIMER=period did not select the 1 ms period timer\n");
        ++failures;
    }
    if (!period && kind == platform::PreciseWait::kConditionVariable) {
        std::printf("FAIL: no waitable timer on Windows\n");
        ++failures;
    }
    if (!clock.JoinedMmcss()) {
        std::printf("FAIL: the media thread did not join MMCSS (AvSetMmThreadCharacteristicsW)\n");
        ++failures;
    }
#else
    (void)period;
#endif
    return failures;
}
