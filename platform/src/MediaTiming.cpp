#include "platform/MediaTiming.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstring>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {

namespace {

// winmm and avrt are loaded when first needed, so that the DLLs import
// neither (a system without them keeps plain waits and no MMCSS).
template <typename Function>
Function Resolve(const wchar_t* dll, const char* name)
{
    HMODULE module = LoadLibraryW(dll);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using TimePeriodFunction = UINT(WINAPI*)(UINT);

TimePeriodFunction TimeBeginPeriod()
{
    static TimePeriodFunction f = Resolve<TimePeriodFunction>(L"winmm.dll", "timeBeginPeriod");
    return f;
}

TimePeriodFunction TimeEndPeriod()
{
    static TimePeriodFunction f = Resolve<TimePeriodFunction>(L"winmm.dll", "timeEndPeriod");
    return f;
}

bool PeriodForced()
{
    wchar_t value[16] = {};
    const DWORD n = GetEnvironmentVariableW(L"RTVOICE_WINDOWS_TIMER", value, 16);
    return n > 0 && n < 16 && wcscmp(value, L"period") == 0;
}

}  // namespace

PreciseWait::PreciseWait() : kind_(kHighResolutionTimer)
{
    if (!PeriodForced())
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) {
        // Older systems refuse the flag (ERROR_INVALID_PARAMETER).
        kind_ = kOneMsPeriodTimer;
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        if (TimeBeginPeriod() != nullptr) period_ = TimeBeginPeriod()(1) == 0;  // TIMERR_NOERROR
    }
    woken_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PreciseWait::~PreciseWait()
{
    if (period_ && TimeEndPeriod() != nullptr) TimeEndPeriod()(1);
    if (timer_ != nullptr) CloseHandle(timer_);
    if (woken_ != nullptr) CloseHandle(woken_);
}

void PreciseWait::WaitUntil(std::chrono::steady_clock::time_point due)
{
    const auto left = due - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    // A relative due time, negative, in 100 ns units.
    const auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() / 100;
    LARGE_INTEGER when;
    when.QuadPart = -static_cast<LONGLONG>(units > 0 ? units : 1);
    if (timer_ != nullptr && SetWaitableTimer(timer_, &when, 0, nullptr, nullptr, FALSE)) {
        HANDLE handles[2] = {woken_, timer_};
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        return;
    }
    // No timer at all: a plain timed wait on the event, rounded up.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    WaitForSingleObject(woken_, static_cast<DWORD>(ms));
}

void PreciseWait::Wake()
{
    SetEvent(woken_);
}

namespace {

using AvSetFunction = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
using AvRevertFunction = BOOL(WINAPI*)(HANDLE);

}  // namespace

MmcssThread::MmcssThread(const wchar_t* task)
{
    static AvSetFunction set = Resolve<AvSetFunction>(L"avrt.dll", "AvSetMmThreadCharacteristicsW");
    if (set == nullptr) return;
    DWORD index = 0;
    handle_ = set(task, &index);
}

MmcssThread::~MmcssThread()
{
    static AvRevertFunction revert = Resolve<AvRevertFunction>(L"avrt.dll", "AvRevertMmThreadCharacteristics");
    if (handle_ != nullptr && revert != nullptr) revert(static_cast<HANDLE>(handle_));
}

}  // namespace platform

#else

namespace platform {

PreciseWait::PreciseWait() : kind_(kConditionVariable) {}

PreciseWait::~PreciseWait() = default;

void PreciseWait::WaitUntil(std::chrono::steady_clock::time_point due)
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_until(lock, due, [this] { return woken_; });
}

void PreciseWait::Wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

MmcssThread::MmcssThread(const wchar_t*) {}

MmcssThread::~MmcssThread() = default;

}  // namespace platform

#endif

namespace platform {

const char* PreciseWait::KindName(Kind kind)
{
    switch (kind) {
    case kHighResolutionTimer: return "high-resolution waitable timer";
    case kOneMsPeriodTimer: return "waitable timer with timeBeginPeriod(1)";
    case kConditionVariable: return "condition variable";
    }
    return "?";
}

}  // namespace platform
