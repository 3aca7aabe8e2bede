// Audio processing of the capture path at 16 kHz: acoustic echo
// cancellation against the played-out signal, noise suppression, automatic
// gain control and voice activity detection (speexdsp's echo canceller and
// preprocessor sharing one frame size). Each part switches on and off at
// run time. The processor works on frames of 10 ms (160 samples, the
// default) or 30 ms (480 samples, one call of each speexdsp module per
// speech frame).
//
// Per 10 ms tick the engine calls FeedPlayout with the block it writes to
// the speaker; per frame ProcessCapture with the frame it read from the
// microphone. The played signal is kept for as far back as an echo may
// reach; each captured frame pairs with the reference at its own count
// (at the start the newest, zeros in front), moved back by the delay that
// the echo delay estimator finds in the two streams (less a lead of
// 8 ms), so the tail only has to cover the echo's spread, not the device
// latency. The drift between the echo path's clock and the capture's (the
// delay's slope over time, read to a fraction of a sample) is taken out of
// the reference by resampling it. A filter whose output gets louder than
// its input has diverged and starts again. What the filter leaves of the
// echo is suppressed block by block where the far end speaks alone (a
// double-talk detector splits the output into echo and near end:
// dsp/ResidualEchoSuppressor.h); the preprocessor's own echo suppression
// acts only with noise suppression on.
//
// The devices' own faults move the echo under the filter: a playout that
// ran dry plays silence the reference does not hold, a capture that came
// short is padded, one that piled up is cut. The engine passes on what
// the devices counted (ShiftPlayout, ShiftCapture) and the reference is
// moved by exactly that, so the filter keeps its taps; a pad (exact
// zeros) and the capture until speexdsp's own copy of the reference has
// passed the move are given to the filter as the echo it expects and go
// out muted, so that it does not adapt on either. What no device
// counts (how long a sound server played silence, a path that changes its
// own latency) is found by the fine delay: after a fault, or when the
// band-level estimate leaves it, it is read every 100 ms, and a jump it
// confirms moves the reference by the jump, to the sample.
#ifndef VOE_MEDIA_AUDIO_PROCESSOR_H
#define VOE_MEDIA_AUDIO_PROCESSOR_H

#include <stdint.h>

namespace voe {
namespace media {

class AudioProcessor {
public:
    // The tail the engine gives the filter behind the alignment: the echo
    // sits 8 ms into it, with room for the path's spread behind it.
    static constexpr int kAlignedTailMs = 48;

    // tailMs: the longest echo path the canceller models (default 200 ms);
    // frameSamples: kBlockSamples or kFrameSamples (anything else is taken
    // as kBlockSamples).
    explicit AudioProcessor(int tailMs = 200, int frameSamples = 160);
    ~AudioProcessor();
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    void SetEchoCancellation(bool on);
    void SetNoiseSuppression(bool on);
    void SetGainControl(bool on);
    void SetVoiceDetection(bool on);
    bool EchoCancellation() const { return ec_; }
    bool NoiseSuppression() const { return ns_; }
    bool GainControl() const { return agc_; }
    bool VoiceDetection() const { return vad_; }

    int FrameSamples() const { return frameSamples_; }

    // The far-end reference: one 10 ms block (kBlockSamples) as it goes to
    // the speaker.
    void FeedPlayout(const int16_t block[]);

    // Processes one captured frame (FrameSamples()) in place.
    void ProcessCapture(int16_t frame[]);

    // The speaker played `samples` of silence (positive) the blocks fed do
    // not hold, or dropped that many samples of them unplayed (negative),
    // in front of the sample `behind` samples before the newest one fed.
    void ShiftPlayout(int samples, int behind);
    // The capture read from now on is later than the blocks processed
    // before by `samples` (positive: the device padded a short read with
    // silence) or earlier (negative: it dropped audio that piled up).
    void ShiftCapture(int samples);

    // Whether the last captured frame held speech; true whenever voice
    // detection is off.
    bool VoiceActive() const { return voiceActive_; }

    // What the echo control found: the echo's delay (-1 while unknown) and
    // the estimator's confidence, the alignment applied, how often the
    // estimate moved and how often the filter was found diverged.
    struct EchoStats {
        int delaySamples = -1;
        double confidence = 0;
        int alignmentSamples = 0;
        int delayChanges = 0;
        int resets = 0;
        double driftPpm = 0;
        int shifts = 0;      // device faults the reference was moved by
        int jumps = 0;       // jumps of the echo the fine delay found and followed
    };
    EchoStats Echo() const;

    // Forgets the adaptation (echo path, noise estimate, gain).
    void Reset();

private:
    struct State;
    void Configure();

    State* state_;
    int frameSamples_;
    bool ec_;
    bool ns_;
    bool agc_;
    bool vad_;
    bool voiceActive_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_AUDIO_PROCESSOR_H
