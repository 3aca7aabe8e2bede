#include "TimeStretch.h"

#include <math.h>
#include <string.h>

namespace voe {
namespace media {

namespace {

// Normalised correlation of kFade samples at a and b.
double Match(const int16_t* a, const int16_t* b)
{
    double xy = 0, xx = 0, yy = 0;
    for (int i = 0; i < TimeStretch::kFade; ++i) {
        const double x = a[i], y = b[i];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / sqrt(xx * yy) : 0.0;
}

// Fades from `from` into `to` over kFade samples, into out.
void Crossfade(const int16_t* from, const int16_t* to, int16_t* out)
{
    for (int i = 0; i < TimeStretch::kFade; ++i) {
        const float w = (i + 0.5f) / TimeStretch::kFade;
        out[i] = static_cast<int16_t>(lrintf(from[i] * (1.0f - w) + to[i] * w));
    }
}

bool ValidRange(int minCut, int maxCut) { return minCut > 0 && maxCut >= minCut; }

}  // namespace

int TimeStretch::Accelerate(int16_t* pcm, int n, int minCut, int maxCut)
{
    if (pcm == nullptr || !ValidRange(minCut, maxCut) || n < MinAccelerateFrame(maxCut)) return n;
    // The cut whose far side best continues the kFade samples at kStart.
    int best = (minCut + maxCut) / 2;
    double bestScore = -2.0;
    for (int cut = minCut; cut <= maxCut; ++cut) {
        const double score = Match(pcm + kStart, pcm + kStart + cut);
        if (score > bestScore) {
            bestScore = score;
            best = cut;
        }
    }
    Crossfade(pcm + kStart, pcm + kStart + best, pcm + kStart);
    const int tail = n - (kStart + best + kFade);
    memmove(pcm + kStart + kFade, pcm + kStart + best + kFade, static_cast<size_t>(tail) * sizeof(int16_t));
    return n - best;
}

int TimeStretch::PreemptiveExpand(int16_t* pcm, int n, int minCut, int maxCut)
{
    if (pcm == nullptr || !ValidRange(minCut, maxCut) || n < MinExpandFrame(maxCut)) return n;
    // The joint q sits a fade before the end; the stretch pcm[q - lag .. q)
    // is played again after q, faded in over the signal at q, where the
    // signal a lag earlier best matches it.
    const int q = n - kFade;
    int best = (minCut + maxCut) / 2;
    double bestScore = -2.0;
    for (int lag = minCut; lag <= maxCut; ++lag) {
        const double score = Match(pcm + q, pcm + q - lag);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    // Out: pcm[0 .. q), crossfade of pcm[q ..) into pcm[q - lag ..), then
    // pcm[q - lag + kFade .. n): the last lag samples once more.
    int16_t tail[kMaxFastCut + kFade];
    const int tailLength = n - (q - best);  // lag + kFade
    if (tailLength > static_cast<int>(sizeof(tail) / sizeof(tail[0]))) return n;
    memcpy(tail, pcm + q - best, static_cast<size_t>(tailLength) * sizeof(int16_t));
    Crossfade(pcm + q, tail, pcm + q);
    memcpy(pcm + q + kFade, tail + kFade, static_cast<size_t>(tailLength - kFade) * sizeof(int16_t));
    return n + best;
}

}  // namespace media
}  // namespace voe
