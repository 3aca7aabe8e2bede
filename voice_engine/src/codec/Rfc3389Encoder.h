// Comfort noise of payload type 13 (RFC 3389) at 8000 Hz: a noise level
// byte (-dBov, 0..127) followed by optional reflection coefficients of an
// all-pole spectral model, one byte each, k = (byte - 127) / 128.
// The encoder measures the level and the reflection coefficients of a
// block of 8 kHz samples.
#ifndef VOE_MEDIA_RFC3389_ENCODER_H
#define VOE_MEDIA_RFC3389_ENCODER_H

#include <stdint.h>

namespace voe {
namespace media {

class Rfc3389Encoder {
public:
    static constexpr int kMaxOrder = 10;

    // Writes the level byte and `order` (0..kMaxOrder) reflection
    // coefficients for n samples at 8 kHz. Returns 1 + order, or -1 when
    // maxBytes is too small or order out of range.
    static int Encode(const int16_t* pcm, int n, int order, uint8_t* out, int maxBytes);
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_RFC3389_ENCODER_H
