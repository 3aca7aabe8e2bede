#include "AudioProcessor.h"

#include <math.h>
#include <string.h>

#include "MediaFormat.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace voe {
namespace media {

namespace {

// Playout blocks waiting to be paired with captured ones; more than this
// (and the blocks of one frame) means the capture side stalled, and the
// oldest are dropped.
constexpr int kReferenceBlocks = 8;
constexpr int kReferenceSlots = kReferenceBlocks + kBlocksPerFrame - 1;

// A block is speech when the preprocessor's speech probability reaches
// 35 % (its own default threshold). After a run of at least kRunBlocks
// speech blocks, kHangoverBlocks more count as speech, so that the end of
// a word is not cut; single blocks over the threshold, which steady room
// noise produces now and then, get no hangover.
constexpr int kSpeechProbability = 35;  // percent
constexpr int kRunBlocks = 3;
constexpr int kHangoverBlocks = 3;

}  // namespace


struct AudioProcessor::State {
    int tailSamples = 0;
    int frameSamples = kBlockSamples;
    SpeexEchoState* echo = nullptr;
    SpeexPreprocessState* preprocess = nullptr;
    int16_t reference[kReferenceSlots][kBlockSamples];
    int referenceStart = 0;
    int referenceCount = 0;
    int speechRun = 0;   // speech blocks in a row
    int hangover = 0;    // blocks still counted as speech after a run

    void Create()
    {
        // Both on the same frame: speexdsp requires it to attach the echo
        // state to the preprocessor.
        echo = speex_echo_state_init(frameSamples, tailSamples);
        int rate = kSampleRate;
        if (echo) speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);  // 8 kHz otherwise
        preprocess = speex_preprocess_state_init(frameSamples, kSampleRate);
    }

    void Destroy()
    {
        if (preprocess) speex_preprocess_state_destroy(preprocess);
        if (echo) speex_echo_state_destroy(echo);
        preprocess = nullptr;
        echo = nullptr;
    }
};

AudioProcessor::AudioProcessor(int tailMs, int frameSamples)
    : state_(new State),
      frameSamples_(frameSamples == kFrameSamples ? kFrameSamples : kBlockSamples),
      ec_(false), ns_(false), agc_(false), vad_(false), voiceActive_(true)
{
    if (tailMs < 10) tailMs = 10;
    if (tailMs > 1000) tailMs = 1000;
    state_->tailSamples = tailMs * kSampleRate / 1000;
    state_->frameSamples = frameSamples_;
    state_->Create();
    Configure();
}

AudioProcessor::~AudioProcessor()
{
    state_->Destroy();
    delete state_;
}

void AudioProcessor::Configure()
{
    SpeexPreprocessState* p = state_->preprocess;
    if (!p) return;
    int on;
    on = ns_ ? 1 : 0;
    speex_preprocess_ctl(p, SPEEX_PREPROCESS_SET_DENOISE, &on);
    on = agc_ ? 1 : 0;
    speex_preprocess_ctl(p, SPEEX_PREPROCESS_SET_AGC, &on);
    // The preprocessor's own VAD switch (never set here) prints a warning
    // on every call and applies the same speech probability that
    // ProcessCapture reads itself.
    on = 0;
    speex_preprocess_ctl(p, SPEEX_PREPROCESS_SET_DEREVERB, &on);
    // With the canceller on, the preprocessor also suppresses the echo that
    // the adaptive filter leaves behind.
    speex_preprocess_ctl(p, SPEEX_PREPROCESS_SET_ECHO_STATE, ec_ ? state_->echo : nullptr);
}

void AudioProcessor::SetEchoCancellation(bool on)
{
    if (on == ec_) return;
    ec_ = on;
    if (on && state_->echo) speex_echo_state_reset(state_->echo);
    state_->referenceCount = 0;
    Configure();
}

void AudioProcessor::SetNoiseSuppression(bool on)
{
    ns_ = on;
    Configure();
}

void AudioProcessor::SetGainControl(bool on)
{
    agc_ = on;
    Configure();
}

void AudioProcessor::SetVoiceDetection(bool on)
{
    vad_ = on;
    if (!on) voiceActive_ = true;
    state_->speechRun = 0;
    state_->hangover = 0;
    Configure();
}

void AudioProcessor::FeedPlayout(const int16_t block[])
{
    if (block == nullptr) return;
    State& s = *state_;
    if (s.referenceCount == kReferenceBlocks + frameSamples_ / kBlockSamples - 1) {
        s.referenceStart = (s.referenceStart + 1) % kReferenceSlots;
        --s.referenceCount;
    }
    int slot = (s.referenceStart + s.referenceCount) % kReferenceSlots;
    memcpy(s.reference[slot], block, sizeof(int16_t) * kBlockSamples);
    ++s.referenceCount;
}

void AudioProcessor::ProcessCapture(int16_t block[])
{
    if (block == nullptr) return;
    State& s = *state_;
    const int blocks = frameSamples_ / kBlockSamples;
    if (ec_ && s.echo) {
        // The frame's reference: the oldest blocks waiting, each in the
        // place of the captured block it pairs with; when fewer are there
        // (the start), zeros stand for the earliest.
        int16_t reference[kFrameSamples];
        const int missing = blocks > s.referenceCount ? blocks - s.referenceCount : 0;
        memset(reference, 0, sizeof(int16_t) * kBlockSamples * missing);
        for (int b = missing; b < blocks; ++b) {
            memcpy(reference + b * kBlockSamples, s.reference[s.referenceStart], sizeof(int16_t) * kBlockSamples);
            s.referenceStart = (s.referenceStart + 1) % kReferenceSlots;
            --s.referenceCount;
        }
        int16_t out[kFrameSamples];
        speex_echo_cancellation(s.echo, block, reference, out);
        memcpy(block, out, sizeof(int16_t) * frameSamples_);
    } else {
        s.referenceCount = 0;  // no canceller: no reference to keep in step
    }
    if (s.preprocess && (ns_ || agc_ || vad_ || ec_)) {
        speex_preprocess_run(s.preprocess, block);
        if (vad_) {
            int probability = 0;
            speex_preprocess_ctl(s.preprocess, SPEEX_PREPROCESS_GET_PROB, &probability);
            // Runs and hangover count 10 ms blocks; a 30 ms frame is three.
            if (probability >= kSpeechProbability) {
                s.speechRun += blocks;
                if (s.speechRun >= kRunBlocks) s.hangover = kHangoverBlocks;
                voiceActive_ = true;
            } else {
                s.speechRun = 0;
                voiceActive_ = s.hangover > 0;
                s.hangover = s.hangover > blocks ? s.hangover - blocks : 0;
            }
        } else {
            voiceActive_ = true;
        }
    } else {
        voiceActive_ = true;
    }
}

void AudioProcessor::Reset()
{
    State& s = *state_;
    s.Destroy();
    s.Create();
    s.referenceCount = 0;
    s.speechRun = 0;
    s.hangover = 0;
    voiceActive_ = true;
    Configure();
}


}  // namespace media
}  // namespace voe
