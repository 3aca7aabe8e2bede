#include "platform/SleepMs.h"

#if defined(_WIN32)
#include <windows.h>

void SleepMs(unsigned int milliseconds) { ::Sleep(milliseconds); }

#else
#include <chrono>
#include <thread>

void SleepMs(unsigned int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

#endif
