// Audio processing of the capture path at 16 kHz in 10 ms blocks of 160
// samples: acoustic echo cancellation against the played-out signal, noise
// suppression, automatic gain control and voice activity detection
// (speexdsp's echo canceller and preprocessor sharing the frame size of
// 160). Each part switches on and off at run time.
//
// Per 10 ms tick the engine calls FeedPlayout with the block it writes to
// the speaker and ProcessCapture with the block it read from the
// microphone. The canceller pairs each captured block with the oldest
// playout block fed and not yet used (zeros when none), so the echo path's
// delay (device latency plus room) must lie within the tail length.
#ifndef VOE_MEDIA_AUDIO_PROCESSOR_H
#define VOE_MEDIA_AUDIO_PROCESSOR_H

#include <stdint.h>

namespace voe {
namespace media {

class AudioProcessor {
public:
    // tailMs: the longest echo path the canceller models (default 200 ms).
    explicit AudioProcessor(int tailMs = 200);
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

    // The far-end reference: one block as it goes to the speaker.
    void FeedPlayout(const int16_t block[]);

    // Processes one captured block in place.
    void ProcessCapture(int16_t block[]);

    // Whether the last captured block held speech; true whenever voice
    // detection is off.
    bool VoiceActive() const { return voiceActive_; }

    // Forgets the adaptation (echo path, noise estimate, gain).
    void Reset();

private:
    struct State;
    void Configure();

    State* state_;
    bool ec_;
    bool ns_;
    bool agc_;
    bool vad_;
    bool voiceActive_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_AUDIO_PROCESSOR_H
