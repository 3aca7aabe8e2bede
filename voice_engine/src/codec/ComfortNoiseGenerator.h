// Plays comfort noise at 16 kHz shaped like the background noise that the
// last silence descriptor described: the receiver's answer to silence, so
// that a pause sounds like the far room and not like a dropped line.
// Before any descriptor arrives it plays a faint flat noise (-75 dBov).
// A new descriptor is blended in over about 50 ms, not switched abruptly.
#ifndef VOE_MEDIA_COMFORT_NOISE_GENERATOR_H
#define VOE_MEDIA_COMFORT_NOISE_GENERATOR_H

#include <stdint.h>

#include "SilenceDescriptor.h"

namespace voe {
namespace media {

class ComfortNoiseGenerator {
public:
    static constexpr int kDefaultLevel = 75;  // -dBov before any descriptor

    explicit ComfortNoiseGenerator(uint32_t seed = 1);

    // Takes the parameters of a received descriptor; false if it is not one
    // (the generator keeps what it had).
    bool Update(const uint8_t* sid, int len);
    void Update(const NoiseParameters& params);

    // Back to the faint default noise.
    void Reset();

    // Writes n samples (any n >= 0) of noise.
    void Generate(int16_t* out, int n);

private:
    void NextBlock();

    static constexpr int kHop = 128;          // samples per synthesis step
    static constexpr int kWindow = 2 * kHop;  // overlap-add window
    float target_[NoiseParameters::kBands];   // band amplitudes to reach
    float current_[NoiseParameters::kBands];  // band amplitudes in use
    float overlap_[kHop];                     // tail of the previous window
    int16_t block_[kHop];                     // synthesised, not yet handed out
    int blockPos_;
    uint32_t rng_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_COMFORT_NOISE_GENERATOR_H
