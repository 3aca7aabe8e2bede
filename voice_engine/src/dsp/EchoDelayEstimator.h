// How far the echo in the captured signal lags behind the reference (the
// signal as it went to the speaker), learnt from the two streams.
//
// - Both streams are cut into 4 ms frames; each frame's level (dB of its
//   energy after a first difference, which weighs the upper speech band
//   where the filter's alignment matters most) goes into a history of 2 s
//   (1 s followed a jump sooner but took near-end speech for echo).
// - Every kUpdateFrames frames the capture's levels are correlated with the
//   reference's at each lag from 0 to kMaxLagMs; the best lag, refined
//   between its neighbours, is the candidate, its correlation the
//   confidence.
// - A candidate is taken when the reference held enough activity in the
//   history (a silent far end says nothing about the delay), its confidence
//   reaches kMinConfidence and the previous update found the same lag
//   (within a frame); near-end speech, which the reference does not hold,
//   lowers the correlation and so keeps the last delay.
// - Until the first candidate is taken, DelaySamples() is -1.
#ifndef VOE_DSP_ECHO_DELAY_ESTIMATOR_H
#define VOE_DSP_ECHO_DELAY_ESTIMATOR_H

#include <stdint.h>

#include <vector>

namespace voe {
namespace dsp {

class EchoDelayEstimator {
public:
    static constexpr int kFrameSamples = 64;  // 4 ms at 16 kHz
    static constexpr int kHistoryFrames = 500;  // 2 s
    static constexpr int kMaxLagMs = 500;
    static constexpr int kMaxLagFrames = kMaxLagMs * 16 / kFrameSamples;
    static constexpr int kUpdateFrames = 25;  // 100 ms
    static constexpr double kMinConfidence = 0.45;

    EchoDelayEstimator();

    // Feeds n samples of each stream; the two are fed in step (sample i of
    // the capture is taken at the time sample i of the reference is
    // played, when the echo path has no delay).
    void Feed(const int16_t* reference, const int16_t* capture, int n);

    // The delay in samples (-1 while unknown), and the confidence (0..1) of
    // the last update.
    int DelaySamples() const { return delay_; }
    double Confidence() const { return confidence_; }
    // How often the accepted delay changed.
    int Changes() const { return changes_; }
    // How many updates took a delay (the same or a new one).
    int Takes() const { return takes_; }
    void Reset();

private:
    void Update();
    static double Level(const int16_t* x, int n, int16_t& last);

    std::vector<float> ref_, cap_;  // rings of frame levels
    int frames_ = 0;                // frames fed in all
    int pending_ = 0;               // samples of the frame being filled
    double refAcc_ = 0, capAcc_ = 0;
    int16_t refLast_ = 0, capLast_ = 0;
    int sinceUpdate_ = 0;
    int candidate_ = -1;  // last update's best lag, in frames
    int delay_ = -1;
    double confidence_ = 0;
    int changes_ = 0;
    int takes_ = 0;
};

}  // namespace dsp
}  // namespace voe

#endif  // VOE_DSP_ECHO_DELAY_ESTIMATOR_H
