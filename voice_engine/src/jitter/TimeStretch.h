// The time-stretch operations of playout, on one decoded frame at 16 kHz:
//   Accelerate        plays the frame shorter: a stretch of the signal is cut
//                     out where the signal after it best continues the
//                     signal before it (the best normalised correlation,
//                     which for voiced speech is a whole number of pitch
//                     periods and keeps the pitch), joined by a 5 ms
//                     crossfade;
//   PreemptiveExpand  plays the frame longer the same way: a stretch that
//                     best continues itself is played twice (for voiced
//                     speech whole pitch periods repeated), so that the
//                     jitter buffer grows without a gap or a concealed frame.
// Both search their stretch between minCut and maxCut samples; a frame too
// short for the search is left as it is.
#ifndef VOE_MEDIA_TIME_STRETCH_H
#define VOE_MEDIA_TIME_STRETCH_H

#include <stdint.h>

namespace voe {
namespace media {

class TimeStretch {
public:
    static constexpr int kFade = 80;    // 5 ms crossfade
    static constexpr int kStart = 80;   // where a cut may begin
    // A normal stretch: 7.5 .. 12.5 ms; a fast one for a buffer far above
    // its target: 15 .. 22.5 ms.
    static constexpr int kMinCut = 120;
    static constexpr int kMaxCut = 200;
    static constexpr int kMinFastCut = 160;
    static constexpr int kMaxFastCut = 320;

    // The shortest frame Accelerate cuts maxCut from.
    static constexpr int MinAccelerateFrame(int maxCut) { return kStart + maxCut + kFade; }
    // The shortest frame PreemptiveExpand lengthens by up to maxCut.
    static constexpr int MinExpandFrame(int maxCut) { return maxCut + 2 * kFade; }

    // Shortens pcm[0 .. n-1] in place by minCut .. maxCut samples; returns
    // the new length (n when the frame is too short).
    static int Accelerate(int16_t* pcm, int n, int minCut = kMinCut, int maxCut = kMaxCut);

    // Lengthens pcm[0 .. n-1] in place by minCut .. maxCut samples; pcm
    // must have room for n + maxCut samples. Returns the new length (n when
    // the frame is too short).
    static int PreemptiveExpand(int16_t* pcm, int n, int minCut = kMinCut, int maxCut = kMaxCut);
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_TIME_STRETCH_H
