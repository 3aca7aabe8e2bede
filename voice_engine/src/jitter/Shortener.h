// Plays a decoded frame about 10 ms shorter (TimeStretch::Accelerate), for
// a jitter buffer that catches up during speech. A stretch of 7.5 .. 12.5 ms is cut out where the
// signal after it best continues the signal before it (the best normalised
// correlation, which for voiced speech is a whole number of pitch periods
// and keeps the pitch), joined by a 5 ms crossfade.
#ifndef VOE_MEDIA_SHORTENER_H
#define VOE_MEDIA_SHORTENER_H

#include <stdint.h>

namespace voe {
namespace media {

class Shortener {
public:
    // At 16 kHz.
    static constexpr int kMinCut = 120;
    static constexpr int kMaxCut = 200;
    static constexpr int kFade = 80;
    static constexpr int kStart = 80;
    // The shortest frame it cuts.
    static constexpr int kMinFrame = kStart + kMaxCut + kFade;

    // Shortens pcm[0 .. n-1] in place; returns the new length (n when the
    // frame is too short to cut).
    static int Shorten(int16_t* pcm, int n);
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_SHORTENER_H
