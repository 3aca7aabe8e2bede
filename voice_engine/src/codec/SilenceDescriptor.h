// Our silence descriptor (SID) for payload type 103: exactly kSidBytes (13)
// payload bytes describing the background noise, sent in place of speech
// frames while voice activity detection finds none.
//
//   byte 0       bits 7-6: version (1); bits 5-0: reserved, 0
//   byte 1       overall noise level, -dBov (0 = full scale, 127 = silence)
//   bytes 2-12   band levels, -dBov, of 11 equal bands of 0..8000 Hz
//                (727 Hz each), lowest band first
//
// dBov is 10*log10(mean square / 32768^2): a full-scale square wave is
// 0 dBov, a full-scale sine -3 dBov. The band levels are each band's share
// of the mean square, so their powers add up to the overall level.
#ifndef VOE_MEDIA_SILENCE_DESCRIPTOR_H
#define VOE_MEDIA_SILENCE_DESCRIPTOR_H

#include <stdint.h>

namespace voe {
namespace media {

struct NoiseParameters {
    static constexpr int kBands = 11;
    int level;          // -dBov, 0..127
    int bands[kBands];  // -dBov, 0..127
};

class SilenceDescriptor {
public:
    static constexpr int kVersion = 1;

    // Measures n samples at 16 kHz (any n >= 0; 480 is one frame) and
    // writes a 13-byte descriptor. Returns kSidBytes.
    static int Encode(const int16_t* pcm, int n, uint8_t out[13]);

    // Reads a descriptor; false (and params untouched) unless len is
    // kSidBytes and the version is ours.
    static bool Parse(const uint8_t* data, int len, NoiseParameters* params);

    // Writes params as a descriptor (values clamped to 0..127).
    static void Write(const NoiseParameters& params, uint8_t out[13]);

    // Measures the noise parameters of n samples at 16 kHz.
    static NoiseParameters Measure(const int16_t* pcm, int n);
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_SILENCE_DESCRIPTOR_H
