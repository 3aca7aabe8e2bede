// The Wine device test programs and their script (wasapi-devices.sh) take
// turns through marker files in a folder both see: the program writes
// NAME.ready and waits for the script's NAME.done.
#ifndef TESTS_VOICE_ENGINE_DEVICE_WINETURNS_H
#define TESTS_VOICE_ENGINE_DEVICE_WINETURNS_H

#include <windows.h>

#include <cstdio>
#include <string>

namespace winetest {

// Hands the turn to the script and waits (generously, 30 s: Wine and a busy
// machine are slow) until it has done its part.
inline bool Turn(const std::string& dir, const char* name) {
    const std::string ready = dir + "\\" + name + ".ready";
    HANDLE f = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    std::printf("turn %s\n", name);
    std::fflush(stdout);
    const std::string done = dir + "\\" + name + ".done";
    for (int i = 0; i < 600; ++i) {
        if (GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(50);
    }
    std::printf("the script did not answer %s\n", name);
    return false;
}

}  // namespace winetest

#endif  // TESTS_VOICE_ENGINE_DEVICE_WINETURNS_H
