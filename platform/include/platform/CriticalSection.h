// A re-entrant lock with the semantics of a Windows critical section: the
// thread that holds it may take it again. On Windows it is one; elsewhere a
// std::recursive_mutex. Taken through CCriticalSectionScope only.
#ifndef PLATFORM_CRITICALSECTION_H
#define PLATFORM_CRITICALSECTION_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter();
    void Leave();

private:
#if defined(_WIN32)
    CRITICAL_SECTION section_;
#else
    std::recursive_mutex mutex_;
#endif
};

// Holds a CCriticalSection from construction to the end of the scope.
class CCriticalSectionScope {
public:
    explicit CCriticalSectionScope(CCriticalSection& section) : section_(section) { section_.Enter(); }
    ~CCriticalSectionScope() { section_.Leave(); }
    CCriticalSectionScope(const CCriticalSectionScope&) = delete;
    CCriticalSectionScope& operator=(const CCriticalSectionScope&) = delete;

private:
    CCriticalSection& section_;
};

#endif  // PLATFORM_CRITICALSECTION_H
