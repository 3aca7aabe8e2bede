// G.711 at 8000 Hz, one byte per sample: mu-law (PCMU, payload type 0) and
// A-law (PCMA, payload type 8), by the ITU-T segment rules.
#ifndef VOE_MEDIA_G711_H
#define VOE_MEDIA_G711_H

#include <stdint.h>

namespace voe {
namespace media {

class G711 {
public:
    static uint8_t LinearToMuLaw(int16_t sample);
    static int16_t MuLawToLinear(uint8_t code);
    static uint8_t LinearToALaw(int16_t sample);
    static int16_t ALawToLinear(uint8_t code);

    // n samples in, n bytes out (and the reverse).
    static void EncodeMuLaw(const int16_t* pcm, int n, uint8_t* out);
    static void DecodeMuLaw(const uint8_t* data, int n, int16_t* pcm);
    static void EncodeALaw(const int16_t* pcm, int n, uint8_t* out);
    static void DecodeALaw(const uint8_t* data, int n, int16_t* pcm);
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_G711_H
