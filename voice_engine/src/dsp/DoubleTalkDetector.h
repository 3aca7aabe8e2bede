// Who speaks, read from the echo canceller's signals per 10 ms block: its
// echo estimate (the capture less its output) and its output. The rules:
// - The output's power per frequency bin splits into the part the echo
//   estimate explains linearly (the bin's coherence of output and estimate
//   times the output's power) and the rest. A canceller that took part of
//   the echo off, or one whose taps slid after double talk, leaves a
//   residual that is the far signal through a different filter: where
//   that filter is short against the window, each bin of it is the
//   estimate times a factor, so it counts as echo.
//   Near-end speech is independent of the estimate and counts as near.
// - The coherent echo counted in a bin is at most kEchoReach times the
//   estimate's power there: a filter that took the echo off leaves less
//   than it takes. The canceller's own input filtering puts a copy of the
//   near end into the estimate, coherent with the output but 10 to 15 dB
//   below it: this keeps near-end speech from reading as echo.
// - A long filter's misadjustment is not coherent with its estimate over
//   a short window: per bin, what the canceller leaves of its estimate
//   while the far end is active (output over estimate) is tracked from
//   below, falling at once (by kLeakFall towards a lower reading) and
//   rising by kLeakRise a block (3 dB a second) while the near end was not
//   found in the block before: the near end in the output is no leak, and
//   a filter with little ERLE (10 dB) would otherwise count the near end
//   as echo after a second or two of double talk. kLeakOverdrive times
//   that share of the estimate counts as echo too.
// - Where the echo's delay is known, the part of the output coherent with
//   the reference at that delay counts as echo too: a filter that lost the
//   path (a device fault moved the echo, a reset) leaves an echo its
//   estimate does not hold, but the reference does.
// - Near-end speech passes the canceller untouched, so the near end in
//   the output is at most what the capture holds beyond the echo. Where
//   the echo's delay is known, the echo path's power gain per bin (the
//   capture's power over the reference's at that delay) is learnt in the
//   blocks where the canceller takes kModelErleDb or more off a far end
//   that speaks alone (a capture that the filter takes down that far holds
//   no near end), and where the capture holds under kModelOver of what
//   the model predicts (the path got quieter: a model too loud would cut
//   the near end); once kModelBlocks are learnt, the near end counted in a
//   block is bounded by the capture's power above that model. This keeps a
//   filter that double talk pulled off its taps from reading its residual
//   as near-end speech: that residual is the far end through a filter
//   longer than the window, coherent with neither the estimate nor the
//   reference, and it would pass unsuppressed until the filter learnt the
//   path again (seconds).
// - Spectra are taken over the last kFftSize samples (Hann window, no
//   delay to the signal) from kLowBin to kHighBin (125 Hz .. 7.5 kHz at
//   16 kHz) and smoothed per bin with kSmoothing per block (about 50 ms);
//   the coherence of two independent signals smoothed so reads about
//   kCoherenceBias, which is taken off.
// - The far end is active while the reference the canceller got was above
//   kActiveLevel (mean square, -55 dBFS) within about the echo's tail: its
//   level is held and falls by kFarRelease a block (-35 dB in 200 ms).
//   The near end is active when the rest of the output is above
//   kActiveLevel and not under kNearShare of the echo in it.
// Used by the residual echo suppressor; the parts are public for its tests.
#ifndef VOE_DSP_DOUBLE_TALK_DETECTOR_H
#define VOE_DSP_DOUBLE_TALK_DETECTOR_H

#include <stdint.h>

#include <vector>

#include "Fft.h"

namespace voe {
namespace dsp {

class DoubleTalkDetector {
public:
    static constexpr int kBlockSamples = 160;
    static constexpr int kFftSize = 256;
    static constexpr int kLowBin = kFftSize * 125 / 16000;
    static constexpr int kHighBin = kFftSize * 7500 / 16000;
    static constexpr float kSmoothing = 0.8f;
    static constexpr float kCoherenceBias = 0.12f;
    static constexpr double kActiveLevel = 32768.0 * 32768.0 * 3.2e-6;
    static constexpr double kNearShare = 0.5;
    static constexpr float kEchoReach = 1;
    static constexpr float kLeakRise = 1.007f;
    static constexpr float kLeakFall = 0.5f;
    static constexpr float kLeakOverdrive = 4;
    static constexpr double kFarRelease = 0.67;
    static constexpr double kModelErleDb = 15;
    static constexpr int kModelBlocks = 50;
    static constexpr float kModelRate = 0.05f;
    static constexpr double kModelOver = 0.5;

    enum Talk { kSilence, kFarOnly, kNearOnly, kBoth };

    DoubleTalkDetector();

    // One block of kBlockSamples: the capture as it came, the canceller's
    // output for it and the reference it got; atEcho, where known, the
    // reference at the echo's delay (nullptr: not known).
    void Update(const int16_t* capture, const int16_t* output, const int16_t* reference,
                const int16_t* atEcho = nullptr);
    void Reset();

    Talk State() const { return state_; }
    // Mean squares (16-bit units) in the analysed bins of the last block:
    // the output's echo part, the rest (near end and noise), and the echo
    // estimate itself.
    double EchoLevel() const { return echo_; }
    double NearLevel() const { return near_; }
    double EstimateLevel() const { return estimate_; }
    double FarLevel() const { return far_; }

private:
    media::Fft fft_;
    std::vector<float> window_;
    float windowPower_ = 0;                 // sum of the window's squares
    std::vector<float> outHistory_, estHistory_;  // the last kFftSize samples
    std::vector<float> re_, im_;
    // Per bin: smoothed powers of output and estimate, and their cross
    // spectrum.
    std::vector<float> pOut_, pEst_, crossRe_, crossIm_, leak_;
    // The reference at the echo's delay: its last kFftSize samples, its
    // transform, its smoothed power and cross spectrum with the output.
    std::vector<float> refHistory_, refRe_, refIm_, pRef_, refCrossRe_, refCrossIm_;
    // The capture's smoothed power per bin, and the echo path's power model:
    // the capture's and the reference's power averaged over the blocks it
    // was learnt in, and how many there were.
    std::vector<float> pCap_, modelCap_, modelRef_;
    int modelBlocks_ = 0;
    double echo_ = 0, near_ = 0, estimate_ = 0;
    double far_ = 0;  // the reference's level, held
    Talk state_ = kSilence;
};

}  // namespace dsp
}  // namespace voe

#endif  // VOE_DSP_DOUBLE_TALK_DETECTOR_H
