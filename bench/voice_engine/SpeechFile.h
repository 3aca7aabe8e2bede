// A WAV file's speech as 16 kHz mono samples, for the offline benchmarks;
// empty (and why on stderr) when it cannot be read.
#ifndef BENCH_VOICE_ENGINE_SPEECHFILE_H
#define BENCH_VOICE_ENGINE_SPEECHFILE_H

#include <cstdio>
#include <vector>

#include "codec/MediaFormat.h"
#include "device/WavReader.h"

namespace voe {
namespace media {
namespace bench {

inline std::vector<int16_t> ReadSpeechFile(const char* path)
{
    std::vector<int16_t> speech;
    WavReader reader;
    if (!reader.Open(path, false)) {
        std::fprintf(stderr, "%s: %s\n", path, reader.Error().c_str());
        return speech;
    }
    int16_t block[kFrameSamples];
    int n;
    while ((n = reader.Read(block, kFrameSamples)) > 0) speech.insert(speech.end(), block, block + n);
    return speech;
}

}  // namespace bench
}  // namespace media
}  // namespace voe

#endif  // BENCH_VOICE_ENGINE_SPEECHFILE_H
