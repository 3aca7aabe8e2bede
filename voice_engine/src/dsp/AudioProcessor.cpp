#include "AudioProcessor.h"

#include <math.h>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>

#include "MediaFormat.h"
#include "dsp/EchoDelayEstimator.h"
#include "dsp/EchoDivergence.h"
#include "dsp/DriftResampler.h"
#include "dsp/EchoDrift.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace voe {
namespace media {

namespace {

// Playout waiting to be paired with capture: more than this (and the frame)
// means the capture side stalled, and the oldest is dropped.
constexpr int kReferenceBlocks = 8;
// The reference kept: what waits to be paired and, behind it, as far back
// as an echo delay may reach.
constexpr int kRingSamples = 16384;
static_assert(kRingSamples >= (kReferenceBlocks + kBlocksPerFrame) * kBlockSamples +
                                  dsp::EchoDelayEstimator::kMaxLagFrames * dsp::EchoDelayEstimator::kFrameSamples,
              "the ring holds the longest delay");

// The reference reaches the filter this long ahead of the echo the delay
// estimator found, so that the filter's first taps hold the path's onset,
// an estimate a little late still falls inside the tail, and a capture
// that drops up to this much audio (the echo comes earlier) stays within
// the filter until the estimate follows.
constexpr int kLeadSamples = 16 * 24;
// The alignment moves only when the echo leaves this window of the filter
// (ahead of the reference by less than the first, or further than the
// second): each move puts the taps the filter learnt out of place, and a
// slow drift or a small jump the filter follows by itself.
constexpr int kEarliestSamples = 16 * 8;
constexpr int kLatestSamples = 16 * 48;

// The drift is read from the delay to a fraction of a sample: once a
// second (kFineFrames 10 ms frames), the capture's last kFineSamples
// correlated with the reference within kFineSpan samples (8 ms, what the
// band-level estimate may be off by) of the estimate.
constexpr int kFineFrames = 100;
constexpr int kFineSamples = 4000;
constexpr int kFineSpan = 128;
constexpr double kFineConfidence = 0.8;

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
    // The played signal: samples 0 .. written-1 fed so far, the last
    // kRingSamples of them kept. The capture frame that starts at sample
    // `paired` of the capture stream pairs with the reference from paired
    // on (the oldest not yet used; what today's devices return as echo at
    // no delay) less the alignment.
    int16_t ring[kRingSamples];
    uint64_t written = 0;
    uint64_t paired = 0;
    int alignment = 0;  // samples
    dsp::EchoDelayEstimator delay;
    dsp::EchoDivergence divergence;
    dsp::EchoDrift drift;
    dsp::DriftResampler resampler;  // the reference, by the drift
    uint64_t fed = 0;               // reference samples before the resampler
    int16_t captured[kRingSamples]; // the capture, as it came, on the reference's count
    int sinceFine = 0;
    float fineCapture[kFineSamples];
    float fineReference[kFineSamples + 2 * kFineSpan];
    int takes = 0;       // the delay estimator's takes seen
    int resets = 0;
    int traced = 0;      // frames, for VOE_ECHO_TRACE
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

    void ForgetReference()
    {
        written = paired = fed = 0;
        alignment = 0;
        sinceFine = 0;
        resampler.Reset();
        resampler.SetSlope(0);
        takes = 0;
        delay.Reset();
        divergence.Reset();
        drift.Reset();
    }

    // n reference samples from stream position `from` (zeros where none
    // was fed or the ring no longer holds it).
    void Copy(int64_t from, int16_t* out, int n) const
    {
        for (int i = 0; i < n; ++i) {
            const int64_t at = from + i;
            const bool held = at >= 0 && static_cast<uint64_t>(at) < written &&
                              static_cast<uint64_t>(at) + kRingSamples > written;
            out[i] = held ? ring[static_cast<uint64_t>(at) % kRingSamples] : 0;
        }
    }

    // The echo's delay to a fraction of a sample, near `coarse`, from the
    // capture's samples before `end`; negative when the correlation is too
    // weak to tell.
    double FineDelay(int coarse, int64_t end)
    {
        if (coarse < kFineSpan || end < kFineSamples + coarse + kFineSpan) return -1;
        float* cap = fineCapture;
        float* ref = fineReference;
        int16_t r[kFineSamples + 2 * kFineSpan];
        Copy(end - kFineSamples - coarse - kFineSpan, r, kFineSamples + 2 * kFineSpan);
        double capEnergy = 0, refEnergy = 0;
        for (int i = 0; i < kFineSamples; ++i) {
            cap[i] = captured[static_cast<uint64_t>(end - kFineSamples + i) % kRingSamples];
            capEnergy += double(cap[i]) * cap[i];
        }
        for (int i = 0; i < kFineSamples + 2 * kFineSpan; ++i) {
            ref[i] = r[i];
            if (i >= kFineSpan && i < kFineSamples + kFineSpan) refEnergy += double(ref[i]) * ref[i];
        }
        if (capEnergy <= 0 || refEnergy <= 0) return -1;
        double corr[2 * kFineSpan + 1];
        int best = 0;
        for (int j = 0; j <= 2 * kFineSpan; ++j) {
            // lag coarse - kFineSpan + j: capture i with reference i + 2 span - j
            float part[4] = {0, 0, 0, 0};
            const float* x = ref + 2 * kFineSpan - j;
            for (int i = 0; i < kFineSamples; i += 4)
                for (int k = 0; k < 4; ++k) part[k] += cap[i + k] * x[i + k];
            corr[j] = (double(part[0]) + part[1] + part[2] + part[3]) / sqrt(capEnergy * refEnergy);
            if (corr[j] > corr[best]) best = j;
        }
        if (corr[best] < 0.3 || best == 0 || best == 2 * kFineSpan) return -1;
        const double a = corr[best - 1], b = corr[best], c = corr[best + 1];
        const double d = a - 2 * b + c;
        const double offset = d < 0 ? 0.5 * (a - c) / d : 0;
        return coarse - kFineSpan + best + offset;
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
    state_->ForgetReference();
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
    int16_t resampled[kBlockSamples * 2];
    const int n = s.resampler.Process(block, kBlockSamples, resampled, kBlockSamples * 2);
    for (int i = 0; i < n; ++i) s.ring[(s.written + i) % kRingSamples] = resampled[i];
    s.written += static_cast<uint64_t>(n);
    s.fed += kBlockSamples;
}

void AudioProcessor::ProcessCapture(int16_t block[])
{
    if (block == nullptr) return;
    State& s = *state_;
    const int blocks = frameSamples_ / kBlockSamples;
    if (ec_ && s.echo) {
        // A capture side that stalled drops the oldest playout.
        const uint64_t limit = static_cast<uint64_t>(kReferenceBlocks + blocks - 1) * kBlockSamples;
        if (s.written > s.paired + limit) s.paired = s.written - limit;
        // Before a frame of playout came (the start), or where the capture
        // ran far ahead of it (playout stalled), the frame pairs with the
        // newest reference, zeros standing for the earliest. Otherwise the
        // capture keeps its own count, so that a reference resampled a
        // little shorter than the capture (a drift) is not pulled along.
        // The delay estimator sees the reference at no alignment, so that
        // it measures the whole path.
        int64_t from = static_cast<int64_t>(s.paired);
        if (s.written < static_cast<uint64_t>(frameSamples_) || s.paired > s.written + limit)
            from = static_cast<int64_t>(s.written) - frameSamples_;
        int16_t reference[kFrameSamples];
        s.Copy(from, reference, frameSamples_);
        s.delay.Feed(reference, block, frameSamples_);
        for (int i = 0; i < frameSamples_; ++i)
            s.captured[static_cast<uint64_t>(from + kRingSamples + i) % kRingSamples] = block[i];
        const int found = s.delay.DelaySamples();
        if (++s.sinceFine >= kFineFrames * kBlockSamples / frameSamples_ && found >= 0 &&
            s.delay.Confidence() >= kFineConfidence) {
            // The delay as played (the reference less what the resampler
            // added to it) and its slope over time: the drift between the
            // echo path's clock and the capture's, which the resampler
            // then takes out of the reference.
            s.sinceFine = 0;
            const double fine = s.FineDelay(found, from + frameSamples_);
            if (fine >= 0) {
                const double stretch = double(s.written) - double(s.fed);
                s.drift.Add(from + frameSamples_, fine + stretch);
                s.resampler.SetSlope(s.drift.Slope());
            }
        }
        if (found >= 0) {
            const int wanted = found > kLeadSamples ? found - kLeadSamples : 0;
            const int within = found - s.alignment;  // where the echo sits in the filter
            if (wanted != s.alignment && (within < kEarliestSamples || within > kLatestSamples)) {
                // The filter keeps its taps: moved with the echo, the
                // reference meets them where they were learnt.
                s.alignment = wanted;
            }
        }
        if (s.alignment > 0) s.Copy(from - s.alignment, reference, frameSamples_);
        s.paired = static_cast<uint64_t>(from + frameSamples_);
        int16_t out[kFrameSamples];
        speex_echo_cancellation(s.echo, block, reference, out);
        static const bool trace = getenv("VOE_ECHO_TRACE") != nullptr;
        if (trace && ++s.traced % 100 == 0)
            fprintf(stderr, "echo t=%.1f delay %d conf %.2f align %d changes %d resets %d drift %.1f ppm restarts %d\n",
                    s.paired / 16000.0, s.delay.DelaySamples(), s.delay.Confidence(), s.alignment, s.delay.Changes(),
                    s.resets, s.drift.Slope() * 1e6, s.drift.Restarts());
        if (s.divergence.Update(block, out, frameSamples_)) {
            // The filter adds what it should take away: start it again,
            // and pass this frame as it was captured.
            speex_echo_state_reset(s.echo);
            ++s.resets;
        } else {
            memcpy(block, out, sizeof(int16_t) * frameSamples_);
        }
    } else {
        // No canceller: no reference to keep in step.
        s.written = s.paired = s.fed = 0;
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

AudioProcessor::EchoStats AudioProcessor::Echo() const
{
    EchoStats stats;
    stats.delaySamples = state_->delay.DelaySamples();
    stats.confidence = state_->delay.Confidence();
    stats.alignmentSamples = state_->alignment;
    stats.delayChanges = state_->delay.Changes();
    stats.resets = state_->resets;
    stats.driftPpm = state_->drift.Slope() * 1e6;
    return stats;
}

void AudioProcessor::Reset()
{
    State& s = *state_;
    s.Destroy();
    s.Create();
    s.ForgetReference();
    s.speechRun = 0;
    s.hangover = 0;
    voiceActive_ = true;
    Configure();
}


}  // namespace media
}  // namespace voe
