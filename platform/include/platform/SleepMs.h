// Suspends the calling thread: Sleep on Windows, std::this_thread elsewhere.
#ifndef PLATFORM_SLEEPMS_H
#define PLATFORM_SLEEPMS_H

void SleepMs(unsigned int milliseconds);

#endif  // PLATFORM_SLEEPMS_H
