#include "AudioProcessor.h"

#include <math.h>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "MediaFormat.h"
#include "dsp/EchoDelayEstimator.h"
#include "dsp/EchoDivergence.h"
#include "dsp/DriftResampler.h"
#include "dsp/EchoDrift.h"
#include "dsp/ResidualEchoSuppressor.h"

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

// The reference reaches the filter this long ahead of the echo the delay
// estimator found, so that the filter's first taps hold the path's onset
// (a resampler's pre-echo, a reading a sample off) and an echo that comes
// earlier by a capture's drop no device counted (up to the lead) stays
// within the filter until the fine delay follows. Short: the taps ahead
// of the echo are taps the filter learns to be empty, and while speexdsp's
// own copy of the reference reaches further back than the echo it no
// longer lines up with the capture after a counted capture fault moved
// their pairing (the filter adapts on that mismatch and loses the echo for
// a second or two: pads of 16 to 160 samples cost 25-35 dB for 1-2 s
// behind a lead of 16 or 24 ms, a few dB for 100 ms behind 8 ms). The
// band-level estimate the first alignment comes from is a few ms off at
// times; the fine delay, read within half a second, puts the echo back
// behind the lead.
constexpr int kLeadSamples = 16 * 8;
// The alignment moves only when the echo leaves this window of the filter
// (ahead of the reference by less than the first, or further than the
// second): each move puts the taps the filter learnt out of place, and a
// slow drift or a small jump the filter follows by itself. The latest
// leaves a tail of 48 ms 24 ms of the room's response behind the echo.
constexpr int kEarliestSamples = 16 * 2;
constexpr int kLatestSamples = 16 * 24;

// The drift is read from the delay to a fraction of a sample: twice a
// second (kFineFrames 10 ms frames), the capture's last kFineSamples
// correlated with the reference within kFineSpan samples (8 ms, what the
// band-level estimate may be off by) of the estimate.
constexpr int kFineFrames = 50;
constexpr int kFineSamples = 4000;
constexpr int kFineSpan = 128;
// After a fault the reading reaches further (24 ms): a sound server that
// ran dry played silence for up to a wake of the media thread.
constexpr int kAlertSpan = 384;
constexpr double kFineConfidence = 0.8;
constexpr double kRecentDriftSeconds = 2;
// After a device fault, or while the band-level estimate stands away from
// the fine delay, the fine delay is read every kAlertFrames 10 ms frames
// for kAlertBlocks: a jump of kJumpSamples or more, read with a
// correlation of kJumpCorrelation twice in a row (within kAgreeSamples:
// the first reading after a jump may span both sides of it), moves the
// reference by the jump.
constexpr int kAlertFrames = 10;
// Those read the last 125 ms (half the cost, and clear of a jump sooner).
constexpr int kAlertSamples = 2000;
constexpr int kAlertBlocks = 300;
constexpr double kJumpSamples = 4;
constexpr double kJumpCorrelation = 0.5;
constexpr double kAgreeSamples = 1.5;
constexpr int kCalmReadings = 3;
// A counted playout fault is checked as soon as its echo is in the
// capture: the sound server's own silence, which the speaker measures from
// its timing, comes out a few samples off at times (6-11 samples seen
// after underflows), and an echo a few samples off the taps takes nothing
// off and pulls them away within a tenth of a second (two readings 100 ms
// apart came too late: the filter then needed 2 s to learn it again). A
// short reading (kCheckSamples) whose window starts after the fault's echo,
// read clearly (kCheckCorrelation) and kCheckJump or more off, moves the
// alignment at once; tried at each frame for kCheckFrames. It looks no
// further than kCheckSpan (2 ms, short of a pitch period, at which a
// window this short of voiced speech matches nearly as well).
constexpr int kCheckSamples = 480;
constexpr int kCheckSpan = 32;
constexpr double kCheckCorrelation = 0.8;
constexpr double kCheckJump = 3;
constexpr int kCheckFrames = 30;
constexpr int kCheckMargin = 16;
// The canceller's gain collapsing from kCollapseFromDb to under
// kCollapseToDb while the capture is above kActiveLevel (mean square,
// -50 dBFS) also starts the frequent readings.
constexpr double kCollapseFromDb = 12;
constexpr double kCollapseToDb = 3;
constexpr double kActiveLevel = 32768.0 * 32768.0 * 1e-5;
// A shift larger than this is not a fault the reference can be moved by
// (it would not fit the ring beside the delay).
constexpr int kMostShiftSamples = 4000;
// A run of this many samples that are exactly zero in the capture is a
// device's pad (a microphone never gives that): nothing came in there.
constexpr int kSilentRun = 8;
// The echo the filter expects there is scaled to the capture of the last
// kPadFitSamples before it, where it matches that with a squared
// correlation of kPadFitMatch or more (a filter that holds the echo).
constexpr int kPadFitSamples = 320;
constexpr double kPadFitMatch = 0.5;
// The delay estimator sees the reference behind the capture's own count
// by as much as the devices' faults put the capture ahead of the newest
// reference (a capture that dropped audio), so that its stream does not
// run into the zeros beyond it; it reports the delay less that. A capture
// further ahead than kViewSamples starts the pairing anew from the newest
// reference (the estimate then follows).
constexpr int kViewSamples = 1600;
constexpr int kViewSettleBlocks = 200;
static_assert(kRingSamples >= (kReferenceBlocks + kBlocksPerFrame) * kBlockSamples + kViewSamples + kMostShiftSamples +
                                  dsp::EchoDelayEstimator::kMaxLagFrames * dsp::EchoDelayEstimator::kFrameSamples,
              "the ring holds the longest delay");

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
    dsp::ResidualEchoSuppressor suppressor;  // what the filter leaves of the echo
    dsp::EchoDrift drift;
    // The same over the last few seconds: the fine readings scatter by a
    // fraction of a sample, so that a drift that keeps changing (a
    // loopback's rate adjustment) is followed within seconds; the long fit
    // stands where the short one tells no drift.
    dsp::EchoDrift recentDrift{16000.0 * kRecentDriftSeconds, 16000.0 * 2};
    dsp::DriftResampler resampler;  // the reference, by the drift
    uint64_t fed = 0;               // reference samples before the resampler
    // What the devices' faults moved: silence put into the reference or
    // audio taken out of it (the ring's count holds it, the resampler's
    // stretch does not), and the capture's padding less its drops (the
    // capture then pairs with the reference that much earlier).
    int64_t ringShift = 0;
    int64_t captureShift = 0;
    int64_t capturedEnd = 0;        // where the capture kept in `captured` ends
    int view = 0;                   // the delay estimator's reference, behind the capture's count
    int viewSettle = 0;             // blocks until its estimate is taken again
    int Found() const { return delay.DelaySamples() >= 0 && viewSettle == 0 ? delay.DelaySamples() + view : -1; }
    // The fine delay: the last reading taken, where the echo sat in the
    // filter then (reading less alignment; the taps were learnt there), a
    // jump waiting to be confirmed, and the sum of the jumps followed
    // (which the drift's fit does not see).
    double lastFine = -1;
    double tapPosition = 0;
    bool tapKnown = false;
    double pendingFine = -1;
    double jumped = 0;
    int64_t checkFrom = -1;         // capture position from which a counted playout fault is checked
    int checksLeft = 0;
    int alert = 0;                  // blocks of frequent readings left
    int alertSpan = kFineSpan;      // how far they reach
    int calm = 0;                   // readings in a row that found no jump
    int alertedAt = -1;             // the band-level estimate that last started them
    int64_t driftAt = 0;            // capture position of the drift's last point
    int shifts = 0;
    int jumps = 0;
    // The reference as speexdsp was given it (its own stream), for the
    // echo its filter expects where a device padded the capture.
    int16_t given[kRingSamples];
    int16_t givenCapture[kRingSamples];  // and the capture with it (a pad as filled)
    int holdLeft = 0;                    // capture samples still given as the echo expected
    uint64_t givenCount = 0;
    std::vector<int32_t> response;
    int16_t captured[kRingSamples]; // the capture, as it came, on the reference's count
    int sinceFine = 0;
    float fineCapture[kFineSamples];
    float fineReference[kFineSamples + 2 * kAlertSpan];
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
        written = paired = fed = givenCount = 0;
        holdLeft = 0;
        ringShift = captureShift = capturedEnd = 0;
        view = viewSettle = 0;
        lastFine = pendingFine = -1;
        tapPosition = jumped = 0;
        tapKnown = false;
        alert = 0;
        alertSpan = kFineSpan;
        calm = 0;
        alertedAt = -1;
        checkFrom = -1;
        checksLeft = 0;
        inLevel = outLevel = gainDb = 0;
        driftAt = 0;
        alignment = 0;
        sinceFine = 0;
        resampler.Reset();
        resampler.SetSlope(0);
        takes = 0;
        delay.Reset();
        divergence.Reset();
        suppressor.Reset();
        drift.Reset();
        recentDrift.Reset();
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

    // The echo the filter expects at the frame's samples marked `pad`
    // (the frame's reference was given last), written into them.
    void FillPad(int16_t* frame, const bool* pad, int n)
    {
        // Nothing before it to scale to (the capture was silent: a pause,
        // where the pad is silence too).
        const int64_t start = static_cast<int64_t>(givenCount) - n;
        bool heard = false;
        for (int64_t t = start - kPadFitSamples; t < start && !heard; ++t)
            heard = t >= 0 && givenCapture[static_cast<uint64_t>(t) % kRingSamples] != 0;
        if (!heard) return;
        spx_int32_t size = 0;
        speex_echo_ctl(echo, SPEEX_ECHO_GET_IMPULSE_RESPONSE_SIZE, &size);
        if (size <= 0 || size + n + kPadFitSamples > kRingSamples || givenCount < uint64_t(size + n + kPadFitSamples)) return;
        response.resize(static_cast<size_t>(size));
        speex_echo_ctl(echo, SPEEX_ECHO_GET_IMPULSE_RESPONSE, response.data());
        auto expected = [&](int64_t t) {
            double sum = 0;
            for (int k = 0; k < size; ++k) sum += double(response[static_cast<size_t>(k)]) * given[static_cast<uint64_t>(t - k) % kRingSamples];
            return sum;
        };
        // Its scale (and how well it holds) from the capture before the
        // frame: the filter's response is in units of its own.
        double xy = 0, yy = 0, xx = 0;
        for (int64_t t = start - kPadFitSamples; t < start; ++t) {
            const double x = givenCapture[static_cast<uint64_t>(t) % kRingSamples], y = expected(t);
            xy += x * y, yy += y * y, xx += x * x;
        }
        if (yy <= 0 || xx <= 0 || xy * xy < kPadFitMatch * xx * yy || xy <= 0) return;
        const double gain = xy / yy;
        for (int i = 0; i < n; ++i) {
            if (!pad[i]) continue;
            const double v = gain * expected(start + i);
            frame[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : lrint(v));
        }
    }
    void FollowFine(double fine, double correlation, int64_t at);
    void MoveTo(double fine);
    double CheckDelay(int coarse, int64_t end, double* correlation) const;
    // Frequent readings for a while, reaching `span` (the widest asked for
    // while they run).
    void Alert(int span)
    {
        alertSpan = alert > 0 ? std::max(alertSpan, span) : span;
        alert = kAlertBlocks;
        calm = 0;
    }
    double DriftSlope() const { return recentDrift.Slope() != 0 ? recentDrift.Slope() : drift.Slope(); }

    // A canceller that took the echo off and suddenly takes nothing off
    // (the echo moved under it, or the near end speaks): the fine delay is
    // read often for a while. Levels smoothed over about 50 ms, the
    // canceller's gain over about 2 s of echo.
    double inLevel = 0, outLevel = 0, gainDb = 0;
    void WatchReturn(const int16_t* in, const int16_t* out, int n)
    {
        double ei = 0, eo = 0;
        for (int i = 0; i < n; ++i) ei += double(in[i]) * in[i], eo += double(out[i]) * out[i];
        const double k = n >= kFrameSamples ? 0.5 : 0.2;
        inLevel += k * (ei / n - inLevel);
        outLevel += k * (eo / n - outLevel);
        if (inLevel < kActiveLevel) return;
        const double db = 10 * log10(inLevel / fmax(outLevel, 1.0));
        if (gainDb > kCollapseFromDb && db < kCollapseToDb && alert == 0) Alert(kAlertSpan);
        gainDb += (n >= kFrameSamples ? 0.015 : 0.005) * (db - gainDb);
    }

    // The echo's delay to a fraction of a sample, near `coarse`, from the
    // capture's samples before `end`; negative when the correlation is too
    // weak to tell.
    double FineDelay(int coarse, int64_t end, int span, int samples, double* correlation)
    {
        *correlation = 0;
        if (span > kAlertSpan) span = kAlertSpan;
        if (samples > kFineSamples) samples = kFineSamples;
        samples &= ~3;
        if (coarse < span || end < samples + coarse + span) return -1;
        float* cap = fineCapture;
        float* ref = fineReference;
        int16_t r[kFineSamples + 2 * kAlertSpan];
        Copy(end - samples - coarse - span, r, samples + 2 * span);
        double capEnergy = 0, refEnergy = 0;
        for (int i = 0; i < samples; ++i) {
            cap[i] = captured[static_cast<uint64_t>(end - samples + i) % kRingSamples];
            capEnergy += double(cap[i]) * cap[i];
        }
        for (int i = 0; i < samples + 2 * span; ++i) {
            ref[i] = r[i];
            if (i >= span && i < samples + span) refEnergy += double(ref[i]) * ref[i];
        }
        if (capEnergy <= 0 || refEnergy <= 0) return -1;
        double corr[2 * kAlertSpan + 1];
        int best = 0;
        for (int j = 0; j <= 2 * span; ++j) {
            // lag coarse - span + j: capture i with reference i + 2 span - j
            float part[4] = {0, 0, 0, 0};
            const float* x = ref + 2 * span - j;
            for (int i = 0; i < samples; i += 4)
                for (int k = 0; k < 4; ++k) part[k] += cap[i + k] * x[i + k];
            corr[j] = (double(part[0]) + part[1] + part[2] + part[3]) / sqrt(capEnergy * refEnergy);
            if (corr[j] > corr[best]) best = j;
        }
        if (corr[best] < 0.3 || best == 0 || best == 2 * span) return -1;
        const double a = corr[best - 1], b = corr[best], c = corr[best + 1];
        const double d = a - 2 * b + c;
        const double offset = d < 0 ? 0.5 * (a - c) / d : 0;
        *correlation = b;
        return coarse - span + best + offset;
    }
};

// The delay within kCheckSpan of `coarse` over the capture's last
// kCheckSamples before `end`, each lag's correlation normalised by its own
// reference energy (a window this short is no steady level); -1 where
// nothing matches or the best lag is at the edge.
double AudioProcessor::State::CheckDelay(int coarse, int64_t end, double* correlation) const
{
    *correlation = 0;
    constexpr int n = kCheckSamples, span = kCheckSpan;
    if (coarse < span || end < n + coarse + span) return -1;
    int16_t r[n + 2 * span];
    Copy(end - n - coarse - span, r, n + 2 * span);
    double capEnergy = 0;
    float cap[n];
    for (int i = 0; i < n; ++i) {
        cap[i] = captured[static_cast<uint64_t>(end - n + i) % kRingSamples];
        capEnergy += double(cap[i]) * cap[i];
    }
    double square[n + 2 * span + 1];
    square[0] = 0;
    for (int i = 0; i < n + 2 * span; ++i) square[i + 1] = square[i] + double(r[i]) * r[i];
    double corr[2 * span + 1];
    int best = 0;
    for (int j = 0; j <= 2 * span; ++j) {
        // lag coarse - span + j: capture i with reference i + 2 span - j
        const int at = 2 * span - j;
        const double refEnergy = square[at + n] - square[at];
        double cross = 0;
        for (int i = 0; i < n; ++i) cross += cap[i] * double(r[at + i]);
        corr[j] = capEnergy > 0 && refEnergy > 0 ? cross / sqrt(capEnergy * refEnergy) : 0;
        if (corr[j] > corr[best]) best = j;
    }
    if (best == 0 || best == 2 * span) return -1;
    const double a = corr[best - 1], b = corr[best], c = corr[best + 1];
    const double d = a - 2 * b + c;
    const double offset = d < 0 ? 0.5 * (a - c) / d : 0;
    *correlation = b;
    return coarse - span + best + offset;
}

// The echo jumped to `fine`: the alignment moves by the jump, so that the
// reference meets the taps where they were learnt, and the drift's fit
// does not see it.
void AudioProcessor::State::MoveTo(double fine)
{
    jumped += fine - lastFine;
    lastFine = fine;
    pendingFine = -1;
    ++jumps;
    if (tapKnown) {
        const long wanted = lrint(fine - tapPosition);
        if (wanted >= 0 && wanted + kFineSpan < kRingSamples / 2) alignment = static_cast<int>(wanted);
    }
}

// A reading of the fine delay at capture position `at`. Within a few
// samples of the last one, the echo stays where it was (or drifts, which
// the filter follows): where it sits in the filter is noted, and the drift's
// fits get a point, twice a second. Further off and read clearly twice in
// a row, the echo jumped: the alignment moves by the jump, so that the
// reference meets the taps where they were learnt, and the drift's fit
// does not see the jump.
void AudioProcessor::State::FollowFine(double fine, double correlation, int64_t at)
{
    const bool far = lastFine >= 0 && fabs(fine - lastFine) >= kJumpSamples;
    if (far) {
        calm = 0;
        if (correlation < kJumpCorrelation) return;
        if (pendingFine < 0 || fabs(fine - pendingFine) > kAgreeSamples) {
            pendingFine = fine;
            alert = kAlertBlocks;
            return;
        }
        MoveTo(fine);
        return;
    }
    pendingFine = -1;
    lastFine = fine;
    tapPosition = fine - alignment;
    // Three readings in a row where the echo was: the frequent ones end.
    if (++calm >= kCalmReadings) {
        alert = 0;
        alertSpan = kFineSpan;
    }
    // An echo that drifted out of the filter's window (before the drift
    // was known) is put back behind the lead; the filter learns it anew.
    if (tapPosition < kEarliestSamples || tapPosition > kLatestSamples) {
        const long wanted = lrint(fine) - kLeadSamples;
        alignment = wanted > 0 ? static_cast<int>(wanted) : 0;
        tapPosition = fine - alignment;
    }
    tapKnown = true;
    if (driftAt != 0 && at - driftAt < kFineFrames * kBlockSamples) return;
    // The delay as played (the reference less what the resampler added to
    // it, the faults' shifts and the jumps left out) and its slope over
    // time: the drift between the echo path's clock and the capture's,
    // which the resampler then takes out of the reference.
    driftAt = at;
    const double stretch = double(written) - double(ringShift) - double(fed);
    drift.Add(at, fine + stretch - jumped);
    recentDrift.Add(at, fine + stretch - jumped);
    resampler.SetSlope(DriftSlope());
}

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
    // the adaptive filter leaves behind, but only with denoising on
    // (speexdsp applies no gain otherwise); without it the residual echo
    // suppressor in ProcessCapture is all there is.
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

void AudioProcessor::ShiftPlayout(int samples, int behind)
{
    State& s = *state_;
    if (!ec_ || samples == 0 || samples > kMostShiftSamples || samples < -kMostShiftSamples) return;
    // The ring from that sample on moves by the shift: it then holds what
    // the speaker played, and the echo stays on the taps.
    if (behind < 0) behind = 0;
    const int64_t held = static_cast<int64_t>(std::min<uint64_t>(s.written, kRingSamples - kMostShiftSamples - kFrameSamples));
    if (behind > held) behind = static_cast<int>(held);
    const int64_t at = static_cast<int64_t>(s.written) - behind;
    if (samples > 0) {
        for (int64_t i = static_cast<int64_t>(s.written) - 1; i >= at; --i)
            s.ring[static_cast<uint64_t>(i + samples) % kRingSamples] = s.ring[static_cast<uint64_t>(i) % kRingSamples];
        for (int64_t i = at; i < at + samples; ++i) s.ring[static_cast<uint64_t>(i) % kRingSamples] = 0;
    } else {
        // Only what was fed can have been dropped.
        samples = -std::min(-samples, behind);
        if (samples == 0) return;
        for (int64_t i = at; i < static_cast<int64_t>(s.written) + samples; ++i)
            s.ring[static_cast<uint64_t>(i) % kRingSamples] = s.ring[static_cast<uint64_t>(i - samples) % kRingSamples];
    }
    s.written = static_cast<uint64_t>(static_cast<int64_t>(s.written) + samples);
    s.ringShift += samples;
    ++s.shifts;
    s.Alert(kAlertSpan);
    // The first sample played after the fault comes back this far into the
    // capture.
    if (s.lastFine >= 0) {
        s.checkFrom = at + std::max(samples, 0) + static_cast<int64_t>(lrint(s.lastFine)) + kCheckMargin;
        s.checksLeft = kCheckFrames;
    }
}

void AudioProcessor::ShiftCapture(int samples)
{
    State& s = *state_;
    if (!ec_ || samples == 0 || samples > kMostShiftSamples || samples < -kMostShiftSamples) return;
    s.captureShift += samples;
    ++s.shifts;
    s.Alert(kAlertSpan);
    const long within = s.tapKnown ? lrint(s.tapPosition) : kLeadSamples;
    s.holdLeft = static_cast<int>(std::max(0L, std::min<long>(within, kLatestSamples)));
}

void AudioProcessor::ProcessCapture(int16_t block[])
{
    if (block == nullptr) return;
    State& s = *state_;
    const int blocks = frameSamples_ / kBlockSamples;
    if (ec_ && s.echo) {
        // A capture side that stalled drops the oldest playout. The
        // reference's own count leaves out the silence the devices'
        // faults put into it.
        const uint64_t limit = static_cast<uint64_t>(kReferenceBlocks + blocks - 1) * kBlockSamples;
        const uint64_t fedRing = static_cast<uint64_t>(static_cast<int64_t>(s.written) - s.ringShift);
        if (fedRing > s.paired + limit) s.paired = fedRing - limit;
        // Before a frame of playout came (the start), or where the capture
        // ran far ahead of it (playout stalled), the frame pairs with the
        // newest reference, zeros standing for the earliest. Otherwise the
        // capture keeps its own count (less what the capture device padded,
        // plus what it dropped), so that a reference resampled a little
        // shorter than the capture (a drift) is not pulled along.
        // The delay estimator sees the reference at no alignment, so that
        // it measures the whole path.
        int64_t from = static_cast<int64_t>(s.paired) - s.captureShift;
        if (s.written < static_cast<uint64_t>(frameSamples_) || s.paired > fedRing + limit) {
            from = static_cast<int64_t>(s.written) - frameSamples_;
            s.paired = static_cast<uint64_t>(from + s.captureShift);
        }
        if (from + frameSamples_ > static_cast<int64_t>(s.written) + kViewSamples) {
            from = static_cast<int64_t>(s.written) - frameSamples_;
            s.captureShift = static_cast<int64_t>(s.paired) - from;
        }
        // The view only grows (each change moves the estimator's stream
        // against its history), and starts at none.
        const int64_t ahead = from + frameSamples_ - static_cast<int64_t>(s.written);
        if (ahead > s.view) {
            s.view = static_cast<int>(ahead);
            // Its history stands at the old view for its window: until it
            // has passed, its estimate is not taken. Before it took any
            // (a capture that dropped audio within the first second), the
            // history is started anew instead: the estimate then comes
            // within about a second of it, not after the settling too.
            if (s.delay.Takes() == 0) {
                s.delay.Reset();
                s.viewSettle = 0;
            } else {
                s.viewSettle = kViewSettleBlocks;
            }
        }
        s.viewSettle = s.viewSettle > blocks ? s.viewSettle - blocks : 0;
        int16_t reference[kFrameSamples];
        s.Copy(from - s.view, reference, frameSamples_);
        s.delay.Feed(reference, block, frameSamples_);
        // What a capture drop skipped holds no capture: zeros, not the
        // capture of a second ago.
        if (from > s.capturedEnd && from - s.capturedEnd < kRingSamples)
            for (int64_t at = s.capturedEnd; at < from; ++at) s.captured[static_cast<uint64_t>(at + kRingSamples) % kRingSamples] = 0;
        for (int i = 0; i < frameSamples_; ++i)
            s.captured[static_cast<uint64_t>(from + kRingSamples + i) % kRingSamples] = block[i];
        s.capturedEnd = from + frameSamples_;
        const int found = s.Found();
        const int frameBlocks = frameSamples_ / kBlockSamples;
        // The band-level estimate away from the fine delay: the echo may
        // have jumped (once for each place it stands at).
        if (found >= 0 && s.lastFine >= 0 && fabs(found - s.lastFine) > kFineSpan / 2 && s.alert == 0 &&
            (s.alertedAt < 0 || abs(found - s.alertedAt) > kFineSpan / 2)) {
            s.alertedAt = found;
            s.Alert(kFineSpan);
        }
        const int period = (s.alert > 0 ? kAlertFrames : kFineFrames) / frameBlocks;
        s.alert = s.alert > frameBlocks ? s.alert - frameBlocks : 0;
        const bool sure =
            s.delay.Confidence() >= kFineConfidence || ((s.alert > 0 || s.viewSettle > 0) && s.lastFine >= 0);
        if (++s.sinceFine >= period && (found >= 0 || (s.viewSettle > 0 && s.lastFine >= 0)) && sure) {
            s.sinceFine = 0;
            // Read near the last reading while the band-level estimate
            // agrees with it (it follows a jump only after a second or
            // two) or is unsure, near the estimate where it is sure and
            // does not: in double talk the estimate wanders off with little
            // confidence, and a window around it that leaves out the echo
            // finds a false peak of the speech (a 16 ms jump followed twice
            // in a row, and back a second later, seen on the straight path).
            const bool unsure = s.delay.Confidence() < kFineConfidence;
            const int center = s.lastFine >= 0 && (found < 0 || unsure || fabs(found - s.lastFine) < kFineSpan)
                                   ? static_cast<int>(lrint(s.lastFine))
                                   : found;
            double correlation = 0;
            const bool often = s.alert > 0;
            const double fine = s.FineDelay(center, from + frameSamples_, often ? s.alertSpan : kFineSpan,
                                            often ? kAlertSamples : kFineSamples, &correlation);
            if (fine >= 0) s.FollowFine(fine, correlation, from + frameSamples_);
        }
        if (s.checkFrom >= 0 && from + frameSamples_ >= s.checkFrom + kCheckSamples && s.lastFine >= 0) {
            double correlation = 0;
            const double fine = s.CheckDelay(static_cast<int>(lrint(s.lastFine)), from + frameSamples_, &correlation);
            const bool clear = fine >= 0 && correlation >= kCheckCorrelation;
            if (clear && fabs(fine - s.lastFine) >= kCheckJump) s.MoveTo(fine);
            if (clear || --s.checksLeft <= 0) s.checkFrom = -1;
        }
        if (found >= 0 && (!s.tapKnown || fabs(found - s.lastFine) > kAlertSpan)) {
            // Where the fine delay does not reach (the start, a jump
            // further than its span): the band-level estimate moves the
            // alignment once the echo leaves the filter's window.
            const int wanted = found > kLeadSamples ? found - kLeadSamples : 0;
            const int within = found - s.alignment;  // where the echo sits in the filter
            if (wanted != s.alignment && (within < kEarliestSamples || within > kLatestSamples)) {
                // The filter keeps its taps: moved with the echo, the
                // reference meets them where they were learnt.
                s.alignment = wanted;
            }
        }
        if (s.alignment > 0) s.Copy(from - s.alignment, reference, frameSamples_);
        s.paired += static_cast<uint64_t>(frameSamples_);
        int16_t out[kFrameSamples];
        for (int i = 0; i < frameSamples_; ++i) {
            s.given[(s.givenCount + i) % kRingSamples] = reference[i];
        }
        s.givenCount += static_cast<uint64_t>(frameSamples_);
        // A device's pad is digital silence (a microphone never gives a run
        // of exact zeros): nothing came in there, and the filter, which
        // expects the echo, would take the pad for an echo gone (it adapts
        // away) and send its estimate out as a burst of echo. The pad is
        // given to it as the echo it expects, and nothing goes out there.
        bool pad[kFrameSamples];
        bool padded = false;
        for (int i = 0, run = 0; i <= frameSamples_; ++i) {
            if (i < frameSamples_) pad[i] = false;
            if (i < frameSamples_ && block[i] == 0) {
                ++run;
                continue;
            }
            if (run >= kSilentRun) {
                for (int k = i - run; k < i; ++k) pad[k] = true;
                padded = true;
            }
            run = 0;
        }
        // After a counted capture fault the reference given moves at once,
        // but the filter's own copy of it meets the capture the old way
        // for as far as the echo sits in it: until then the capture is
        // given as the echo the filter expects too (the two streams then
        // move at the same sample), and nothing goes out.
        for (int i = 0; i < frameSamples_ && s.holdLeft > 0; ++i, --s.holdLeft) pad[i] = padded = true;
        if (padded) s.FillPad(block, pad, frameSamples_);
        for (int i = 0; i < frameSamples_; ++i)
            s.givenCapture[(s.givenCount - frameSamples_ + i) % kRingSamples] = block[i];
        speex_echo_cancellation(s.echo, block, reference, out);
        s.WatchReturn(block, out, frameSamples_);
        static const bool trace = getenv("VOE_ECHO_TRACE") != nullptr;
        if (trace && ++s.traced % 100 == 0)
            fprintf(stderr,
                    "echo t=%.1f delay %d conf %.2f fine %.1f align %d changes %d resets %d drift %.1f ppm restarts %d "
                    "shifts %d (%lld/%lld) jumps %d\n",
                    s.paired / 16000.0, s.Found(), s.delay.Confidence(), s.lastFine, s.alignment,
                    s.delay.Changes(), s.resets, s.DriftSlope() * 1e6, s.drift.Restarts(), s.shifts,
                    static_cast<long long>(s.ringShift), static_cast<long long>(s.captureShift), s.jumps);
        if (s.divergence.Update(block, out, frameSamples_)) {
            // The filter adds what it should take away: start it again,
            // and pass this frame as it was captured.
            speex_echo_state_reset(s.echo);
            s.suppressor.Reset();
            ++s.resets;
        } else {
            // The echo the filter left is suppressed where the far end
            // speaks alone (the filter's own output, above, is what the
            // divergence and the return watch judge). The reference at the
            // echo's delay, where it is known, shows the echo a filter that
            // lost the path no longer estimates.
            const double lag = s.lastFine >= 0 ? s.lastFine : s.Found();
            int16_t atEcho[kFrameSamples];
            if (lag >= 0) s.Copy(from - static_cast<int64_t>(lrint(lag)), atEcho, frameSamples_);
            for (int at = 0; at < frameSamples_; at += kBlockSamples)
                s.suppressor.Process(block + at, reference + at, out + at, lag >= 0 ? atEcho + at : nullptr);
            if (padded)
                for (int i = 0; i < frameSamples_; ++i)
                    if (pad[i]) out[i] = 0;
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
    stats.delaySamples = state_->Found();
    stats.confidence = state_->delay.Confidence();
    stats.alignmentSamples = state_->alignment;
    stats.delayChanges = state_->delay.Changes();
    stats.resets = state_->resets;
    stats.driftPpm = state_->DriftSlope() * 1e6;
    stats.shifts = state_->shifts;
    stats.jumps = state_->jumps;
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
