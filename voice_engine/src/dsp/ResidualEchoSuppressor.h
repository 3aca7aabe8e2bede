// What the echo canceller leaves of the echo, taken off its output block
// by block (10 ms), driven by the double-talk detector's split of the
// output into echo and near end:
// - The block's gain (power) is r^2 / (1 + r^2) with r the near end's
//   power over the echo's: the echo alone (r small: what coherence the
//   echo lacks reads as near end, r about 0.1) is cut by 20 dB and more,
//   down to kFloorDb; near-end speech well above the echo (double talk)
//   passes nearly whole, the two at one level lose 3 dB.
// - Without far-end signal (the detector's far end silent) nothing is
//   touched (gain 1).
// - The gain moves to its new value over the block (a ramp, no click);
//   it follows up at once, so that the near end's onset is not cut, and
//   down by at most kAttackDb a block, so that a single block misread as
//   echo does not punch a hole in speech.
// - For kNearHoldBlocks after the near end was found (the gaps between
//   its syllables, a block the detector misread) the gain stays at
//   kHoldFloorDb or above: the echo there is masked by the near end's
//   speech around it, a hole cut into the near end is not.
// One gain for the whole band: the output keeps its spectrum, and the
// suppressor adds no delay.
#ifndef VOE_DSP_RESIDUAL_ECHO_SUPPRESSOR_H
#define VOE_DSP_RESIDUAL_ECHO_SUPPRESSOR_H

#include <stdint.h>

#include "DoubleTalkDetector.h"

namespace voe {
namespace dsp {

class ResidualEchoSuppressor {
public:
    static constexpr int kBlockSamples = DoubleTalkDetector::kBlockSamples;
    static constexpr double kFloorDb = -30;
    static constexpr double kAttackDb = 12;
    static constexpr int kNearHoldBlocks = 20;
    static constexpr double kHoldFloorDb = -12;

    // One block: the capture as it came, the reference the canceller got
    // and the canceller's output for it, which is suppressed in place;
    // atEcho as for DoubleTalkDetector::Update.
    void Process(const int16_t* capture, const int16_t* reference, int16_t* output, const int16_t* atEcho = nullptr);
    void Reset();

    const DoubleTalkDetector& Detector() const { return detector_; }
    double GainDb() const;  // the gain the last block ended at

private:
    DoubleTalkDetector detector_;
    double gain_ = 1;  // amplitude
    int hold_ = 0;     // blocks left since the near end was found
};

}  // namespace dsp
}  // namespace voe

#endif  // VOE_DSP_RESIDUAL_ECHO_SUPPRESSOR_H
