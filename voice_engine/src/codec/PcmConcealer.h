// Hides lost frames of a waveform codec (PCMU, PCMA) at 16 kHz: the last
// pitch period of what was played is repeated, in phase with where the
// audio stopped, at full level for 10 ms and then fading by a fifth every
// 10 ms to silence after 60 ms (a lost pair is 60 ms); the first audio
// after a gap is cross-faded from the concealment's continuation over 5 ms,
// so that neither the gap's start nor its end clicks.
//
// Every block that is played passes through Played (decoded audio, comfort
// noise) and every lost block is made by Conceal, in playout order.
#ifndef VOE_CODEC_PCM_CONCEALER_H
#define VOE_CODEC_PCM_CONCEALER_H

#include <stdint.h>

namespace voe {
namespace media {

class PcmConcealer {
public:
    static constexpr int kMinPeriod = 40;    // 400 Hz at 16 kHz
    static constexpr int kMaxPeriod = 320;   // 50 Hz
    static constexpr int kHistory = kMaxPeriod + 160 * 2;
    static constexpr int kFullMs = 10;       // at full level
    static constexpr int kSilentMs = 60;     // faded out
    static constexpr int kJoinSamples = 80;  // cross-fade after a gap, 5 ms

    PcmConcealer();

    // n samples about to be played. After concealment, their start is
    // cross-faded from the concealment (in place).
    void Played(int16_t* pcm, int n);

    // n samples for lost audio.
    void Conceal(int16_t* out, int n);

    // Forgets the history (a new stream): a gap right after is silence.
    void Reset();

    // The pitch period the last concealment repeated (for tests), 0 before any.
    int Period() const { return period_; }

private:
    int FindPeriod() const;
    int16_t Next();

    int16_t history_[kHistory];
    int historyLength_;
    bool concealing_;
    int period_;
    int phase_;        // position in the repeated period
    int concealed_;    // samples concealed in this gap
};

}  // namespace media
}  // namespace voe

#endif  // VOE_CODEC_PCM_CONCEALER_H
