// Silence frames and comfort noise.
//
// Under payload type 103 a silence frame is a 13-byte silence descriptor:
//   byte 0       0x10 | level, level = noise level in 3 dB steps below
//                full scale (0 .. 15, 15 meaning -45 dB or quieter)
//   bytes 1..12  band energies of the noise, one byte each (reserved: 0)
// Under payload type 13 it is the RFC 3389 payload: one byte, the noise
// level in -dBov (0 .. 127), without reflection coefficients.
#ifndef VOICE_ENGINE_SILENCEFRAMES_H
#define VOICE_ENGINE_SILENCEFRAMES_H

#include <cstdint>

namespace voe {

// The RFC 3389 noise level of count samples at full scale 32767.
uint8_t Rfc3389Level(const int16_t* pcm, int count);
// The 13-byte silence descriptor of count samples.
void EncodeSilenceDescriptor(const int16_t* pcm, int count, uint8_t out[13]);

// White noise at the level of the last silence frame.
class ComfortNoise {
public:
    void SetRfc3389Level(uint8_t dBov);
    void SetDescriptor(const uint8_t sid[13]);
    void Generate(int16_t* out, int count);

private:
    double rms_ = 8.0;  // about -72 dBov before any silence frame came
    uint32_t seed_ = 0x12345678u;
};

}  // namespace voe

#endif  // VOICE_ENGINE_SILENCEFRAMES_H
