// The 8 kHz side of the engine: G.711 companding (ITU-T G.711, mu-law and
// A-law) and 2:1 rate conversion between the engine's 16 kHz and 8 kHz.
#ifndef VOICE_ENGINE_NARROWBAND_H
#define VOICE_ENGINE_NARROWBAND_H

#include <cstdint>

namespace voe {

uint8_t LinearToUlaw(int16_t sample);
int16_t UlawToLinear(uint8_t code);
uint8_t LinearToAlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);

// 16 kHz -> 8 kHz with a short low-pass; keeps one sample of history.
class Downsampler {
public:
    // in: 2 * outCount samples.
    void Process(const int16_t* in, int16_t* out, int outCount);

private:
    int previous_ = 0;
};

// 8 kHz -> 16 kHz by interpolation; keeps one sample of history.
class Upsampler {
public:
    // out: 2 * inCount samples.
    void Process(const int16_t* in, int inCount, int16_t* out);

private:
    int previous_ = 0;
};

}  // namespace voe

#endif  // VOICE_ENGINE_NARROWBAND_H
