// Comfort noise of payload type 13 (RFC 3389) at 8000 Hz: a noise level
// byte (-dBov, 0..127) followed by optional reflection coefficients of an
// all-pole spectral model, one byte each, k = (byte - 127) / 128.
// The generator plays noise from the last received payload (level only,
// or level and spectrum); before any, faint flat noise.
#ifndef VOE_MEDIA_RFC3389_GENERATOR_H
#define VOE_MEDIA_RFC3389_GENERATOR_H

#include <stdint.h>

namespace voe {
namespace media {

class Rfc3389Generator {
public:
    static constexpr int kMaxOrder = 10;

    explicit Rfc3389Generator(uint32_t seed = 1);

    // Takes a payload: 1 byte of level, then up to kMaxOrder coefficients
    // (more are ignored). False when len < 1 (nothing changes).
    bool Update(const uint8_t* data, int len);

    void Reset();

    // Writes n samples of noise at 8 kHz.
    void Generate(int16_t* out, int n);

    int Level() const { return level_; }  // -dBov of the last payload
    int Order() const { return order_; }

private:
    int level_;
    int order_;
    double lpc_[kMaxOrder + 1];  // a[0] = 1, all-pole synthesis filter
    double memory_[kMaxOrder];   // past outputs, newest first
    float gain_;                 // excitation amplitude
    uint32_t rng_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_RFC3389_GENERATOR_H
