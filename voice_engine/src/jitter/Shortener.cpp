#include "Shortener.h"

#include <math.h>
#include <string.h>

namespace voe {
namespace media {

int Shortener::Shorten(int16_t* pcm, int n)
{
    if (pcm == nullptr || n < kMinFrame) return n;
    // The cut whose far side best matches the kFade samples at kStart.
    int best = (kMinCut + kMaxCut) / 2;
    double bestScore = -2.0;
    for (int cut = kMinCut; cut <= kMaxCut; ++cut) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < kFade; ++i) {
            const double x = pcm[kStart + i], y = pcm[kStart + cut + i];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double score = xx > 0 && yy > 0 ? xy / sqrt(xx * yy) : 0.0;
        if (score > bestScore) {
            bestScore = score;
            best = cut;
        }
    }
    for (int i = 0; i < kFade; ++i) {
        const float w = (i + 0.5f) / kFade;
        const float v = pcm[kStart + i] * (1.0f - w) + pcm[kStart + best + i] * w;
        pcm[kStart + i] = static_cast<int16_t>(lrintf(v));
    }
    const int tail = n - (kStart + best + kFade);
    memmove(pcm + kStart + kFade, pcm + kStart + best + kFade, static_cast<size_t>(tail) * sizeof(int16_t));
    return n - best;
}

}  // namespace media
}  // namespace voe
