// The few declarations of <windows.h> that the release's example host uses:
// this machine has no Windows SDK, and the test builds the example as
// Microsoft's compiler would, with these in its place.
#pragma once
typedef long LONG;
typedef unsigned long DWORD;
extern "C" {
__declspec(dllimport) void __stdcall Sleep(DWORD milliseconds);
long _InterlockedIncrement(long volatile* value);
long _InterlockedExchangeAdd(long volatile* value, long add);
}
#define InterlockedIncrement _InterlockedIncrement
#define InterlockedExchangeAdd _InterlockedExchangeAdd
