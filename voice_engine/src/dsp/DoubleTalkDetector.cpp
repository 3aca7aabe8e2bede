#include "DoubleTalkDetector.h"

#include <math.h>

#include <algorithm>

#include "MediaFormat.h"

namespace voe {
namespace dsp {

namespace {

// The squared coherence of two signals in a bin from their smoothed cross
// and own powers, less the bias that short averages give unrelated
// signals, scaled back to 0..1.
double Coherence(float crossRe, float crossIm, float powerA, float powerB)
{
    const double cross = double(crossRe) * crossRe + double(crossIm) * crossIm;
    const double both = double(powerA) * powerB;
    const double coherence = both > 1e-3 ? std::min(cross / both, 1.0) : 0.0;
    return std::max(0.0, (coherence - DoubleTalkDetector::kCoherenceBias) / (1 - DoubleTalkDetector::kCoherenceBias));
}

}  // namespace

DoubleTalkDetector::DoubleTalkDetector()
    : fft_(kFftSize), window_(kFftSize), outHistory_(kFftSize), estHistory_(kFftSize), re_(kFftSize), im_(kFftSize),
      pOut_(kHighBin + 1), pEst_(kHighBin + 1), crossRe_(kHighBin + 1), crossIm_(kHighBin + 1), leak_(kHighBin + 1, 1.f), refHistory_(kFftSize),
      refRe_(kFftSize), refIm_(kFftSize), pRef_(kHighBin + 1), refCrossRe_(kHighBin + 1), refCrossIm_(kHighBin + 1), pCap_(kHighBin + 1), modelCap_(kHighBin + 1), modelRef_(kHighBin + 1)
{
    for (int i = 0; i < kFftSize; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * cos(2 * media::kPi * (i + 0.5) / kFftSize));
        windowPower_ += window_[i] * window_[i];
    }
}

void DoubleTalkDetector::Reset()
{
    std::fill(outHistory_.begin(), outHistory_.end(), 0.f);
    std::fill(estHistory_.begin(), estHistory_.end(), 0.f);
    std::fill(pOut_.begin(), pOut_.end(), 0.f);
    std::fill(pEst_.begin(), pEst_.end(), 0.f);
    std::fill(crossRe_.begin(), crossRe_.end(), 0.f);
    std::fill(crossIm_.begin(), crossIm_.end(), 0.f);
    std::fill(leak_.begin(), leak_.end(), 1.f);
    std::fill(refHistory_.begin(), refHistory_.end(), 0.f);
    std::fill(pRef_.begin(), pRef_.end(), 0.f);
    std::fill(refCrossRe_.begin(), refCrossRe_.end(), 0.f);
    std::fill(refCrossIm_.begin(), refCrossIm_.end(), 0.f);
    std::fill(pCap_.begin(), pCap_.end(), 0.f);
    std::fill(modelCap_.begin(), modelCap_.end(), 0.f);
    std::fill(modelRef_.begin(), modelRef_.end(), 0.f);
    modelBlocks_ = 0;
    echo_ = near_ = estimate_ = far_ = 0;
    state_ = kSilence;
}

void DoubleTalkDetector::Update(const int16_t* capture, const int16_t* output, const int16_t* reference,
                                const int16_t* atEcho)
{
    if (capture == nullptr || output == nullptr || reference == nullptr) return;
    double far = 0;
    for (int i = 0; i < kBlockSamples; ++i) far += double(reference[i]) * reference[i];
    far_ = std::max(far / kBlockSamples, far_ * kFarRelease);
    const bool farActive = far_ > kActiveLevel;
    const int keep = kFftSize - kBlockSamples;
    std::copy(outHistory_.begin() + kBlockSamples, outHistory_.end(), outHistory_.begin());
    std::copy(estHistory_.begin() + kBlockSamples, estHistory_.end(), estHistory_.begin());
    std::copy(refHistory_.begin() + kBlockSamples, refHistory_.end(), refHistory_.begin());
    for (int i = 0; i < kBlockSamples; ++i) {
        outHistory_[keep + i] = output[i];
        estHistory_[keep + i] = static_cast<float>(capture[i]) - static_cast<float>(output[i]);
        refHistory_[keep + i] = atEcho ? atEcho[i] : 0.f;
    }
    // Both real signals in one complex transform: output in the real part,
    // estimate in the imaginary part, taken apart by symmetry below.
    for (int i = 0; i < kFftSize; ++i) {
        re_[i] = outHistory_[i] * window_[i];
        im_[i] = estHistory_[i] * window_[i];
    }
    fft_.Forward(re_.data(), im_.data());
    if (atEcho) {
        for (int i = 0; i < kFftSize; ++i) {
            refRe_[i] = refHistory_[i] * window_[i];
            refIm_[i] = 0;
        }
        fft_.Forward(refRe_.data(), refIm_.data());
    }
    const float a = kSmoothing, b = 1 - kSmoothing;
    double out = 0, echo = 0, est = 0, cap = 0, beyond = 0, predicted = 0;
    const bool nearBefore = state_ == kBoth || state_ == kNearOnly;
    for (int k = kLowBin; k <= kHighBin; ++k) {
        const int m = kFftSize - k;
        // Output: (Z[k] + conj Z[m]) / 2; estimate: (Z[k] - conj Z[m]) / 2j.
        const float er = 0.5f * (re_[k] + re_[m]), ei = 0.5f * (im_[k] - im_[m]);
        const float yr = 0.5f * (im_[k] + im_[m]), yi = -0.5f * (re_[k] - re_[m]);
        pOut_[k] = a * pOut_[k] + b * (er * er + ei * ei);
        pEst_[k] = a * pEst_[k] + b * (yr * yr + yi * yi);
        // Output times the estimate's conjugate.
        crossRe_[k] = a * crossRe_[k] + b * (er * yr + ei * yi);
        crossIm_[k] = a * crossIm_[k] + b * (ei * yr - er * yi);
        const double coherence = Coherence(crossRe_[k], crossIm_[k], pOut_[k], pEst_[k]);
        out += pOut_[k];
        if (farActive && pEst_[k] > 1.f) {
            const float share = pOut_[k] / pEst_[k];
            if (share < leak_[k]) leak_[k] += kLeakFall * (share - leak_[k]);
            else if (!nearBefore) leak_[k] = std::min(leak_[k] * kLeakRise, 1.f);
        }
        double coherent = coherence * std::min(pOut_[k], kEchoReach * pEst_[k]);
        if (atEcho) {
            const float xr = refRe_[k], xi = refIm_[k];
            pRef_[k] = a * pRef_[k] + b * (xr * xr + xi * xi);
            refCrossRe_[k] = a * refCrossRe_[k] + b * (er * xr + ei * xi);
            refCrossIm_[k] = a * refCrossIm_[k] + b * (ei * xr - er * xi);
            const double coherenceX = Coherence(refCrossRe_[k], refCrossIm_[k], pOut_[k], pRef_[k]);
            coherent = std::max(coherent, coherenceX * pOut_[k]);
            // The capture is the output plus the estimate.
            const float cr = er + yr, ci = ei + yi;
            pCap_[k] = a * pCap_[k] + b * (cr * cr + ci * ci);
            cap += pCap_[k];
            if (modelBlocks_ >= kModelBlocks && modelRef_[k] > 0) {
                const double model = double(modelCap_[k]) / modelRef_[k] * pRef_[k];
                predicted += model;
                beyond += std::min<double>(pOut_[k], std::max(0.0, pCap_[k] - model));
            }
        }
        echo += std::min<double>(pOut_[k], std::max<double>(coherent, kLeakOverdrive * leak_[k] * pEst_[k]));
        est += pEst_[k];
    }
    // Bins to a mean square: a one-sided sum of |X|^2 over the window's power
    // (the two halves of the spectrum, hence 2).
    const double scale = 2.0 / (double(kFftSize) * windowPower_);
    double nearPart = out - echo;
    if (atEcho) {
        const bool modelled = modelBlocks_ >= kModelBlocks;
        if (modelled) nearPart = std::min(nearPart, beyond);
        // Learnt where the filter took the echo down, and also where the
        // capture holds less than the model says it must (no near end
        // explains that: the path got quieter, a headset took the speaker's
        // place), so that a model too loud does not cut the near end.
        static const double modelShare = pow(10.0, -kModelErleDb / 10);
        if (farActive && cap > 0 && (out <= modelShare * cap || (modelled && cap < kModelOver * predicted))) {
            for (int k = kLowBin; k <= kHighBin; ++k) {
                modelCap_[k] += kModelRate * (pCap_[k] - modelCap_[k]);
                modelRef_[k] += kModelRate * (pRef_[k] - modelRef_[k]);
            }
            modelBlocks_ = std::min(modelBlocks_ + 1, kModelBlocks);
        }
    }
    echo_ = (out - nearPart) * scale;
    near_ = nearPart * scale;
    estimate_ = est * scale;
    const bool nearEnd = near_ > kActiveLevel && near_ >= kNearShare * echo_;
    state_ = farActive ? (nearEnd ? kBoth : kFarOnly) : (nearEnd ? kNearOnly : kSilence);
}

}  // namespace dsp
}  // namespace voe
