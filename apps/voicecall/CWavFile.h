// Mono 16-bit WAV files through libsndfile: the test signal that voicecall
// plays as its microphone, and the recordings that it and the tests read back.
#ifndef VOICECALL_CWAVFILE_H
#define VOICECALL_CWAVFILE_H

#include <cstdint>
#include <string>
#include <vector>

class CWavFile {
public:
    // Reads the whole file; a file of several channels is mixed to mono.
    static bool Read(const std::string& path, std::vector<int16_t>& samples, int& sampleRate,
                     std::string& error);
    // The samples repeated until there are at least length of them (a
    // microphone file played in a loop).
    static std::vector<int16_t> Looped(const std::vector<int16_t>& samples, size_t length);
    static bool Write(const std::string& path, const std::vector<int16_t>& samples, int sampleRate,
                      std::string& error);
};

#endif  // VOICECALL_CWAVFILE_H
