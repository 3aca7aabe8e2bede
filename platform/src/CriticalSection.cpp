#include "platform/CriticalSection.h"

#if defined(_WIN32)

CCriticalSection::CCriticalSection() { InitializeCriticalSection(&section_); }
CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&section_); }
void CCriticalSection::Enter() { EnterCriticalSection(&section_); }
void CCriticalSection::Leave() { LeaveCriticalSection(&section_); }

#else

CCriticalSection::CCriticalSection() = default;
CCriticalSection::~CCriticalSection() = default;
void CCriticalSection::Enter() { mutex_.lock(); }
void CCriticalSection::Leave() { mutex_.unlock(); }

#endif
