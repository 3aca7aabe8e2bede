// 40 s of far-end speech through an AudioProcessor whose microphone hears
// the played signal at half its level from a position that may move: at(n,
// block) gives where in the played stream the echo of microphone sample n
// lies, between two played samples (linear: a drift moves it by a sample
// within 1/drift seconds). The echo return loss enhancement of each 2 s
// window, in dB.
#ifndef VOETEST_SLIDING_ECHO_H
#define VOETEST_SLIDING_ECHO_H

#include <math.h>

#include <vector>

#include "SpeechLikeSignal.h"
#include "codec/MediaFormat.h"
#include "dsp/AudioProcessor.h"

namespace voe {
namespace media {
namespace test {

inline double BlockEnergy(const int16_t* x, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

template <typename At>
std::vector<double> ErlePerWindowOfASlidingEcho(AudioProcessor& processor, At at)
{
    SpeechLikeSignal farEnd(21, 9000);
    std::vector<int16_t> played;
    std::vector<double> erle;
    double micEnergy = 0, outEnergy = 0;
    for (int b = 0; b < 40 * 100; ++b) {
        int16_t speaker[kBlockSamples], mic[kBlockSamples];
        farEnd.Fill(speaker, kBlockSamples);
        for (int i = 0; i < kBlockSamples; ++i) {
            const long n = static_cast<long>(played.size()) + i;
            const double from = at(n, b);
            const long k = static_cast<long>(floor(from));
            const double f = from - k;
            mic[i] = k >= 0 && k + 1 < static_cast<long>(played.size())
                         ? static_cast<int16_t>(lrint(0.5 * ((1 - f) * played[k] + f * played[k + 1])))
                         : 0;
        }
        micEnergy += BlockEnergy(mic, kBlockSamples);
        processor.ProcessCapture(mic);
        outEnergy += BlockEnergy(mic, kBlockSamples);
        processor.FeedPlayout(speaker);
        played.insert(played.end(), speaker, speaker + kBlockSamples);
        if (b % 200 == 199) {
            erle.push_back(10 * log10(micEnergy / fmax(outEnergy, 1.0)));
            micEnergy = outEnergy = 0;
        }
    }
    return erle;
}

}  // namespace test
}  // namespace media
}  // namespace voe

#endif  // VOETEST_SLIDING_ECHO_H
