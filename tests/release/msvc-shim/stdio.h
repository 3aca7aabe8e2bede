// printf from msvcrt.dll, in place of the C runtime's <stdio.h> (see windows.h).
#pragma once
extern "C" __declspec(dllimport) int __cdecl printf(const char* format, ...);
