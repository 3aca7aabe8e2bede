#include "Resampler.h"
#include "MediaFormat.h"

#include <string.h>

#ifdef VOICE_ENGINE_FULL
#include <speex/speex_resampler.h>
#else
#include <math.h>
#endif

namespace voe {
namespace media {

#ifdef VOICE_ENGINE_FULL

namespace {
// speexdsp quality 0..10; 5 is its desktop default and costs little at
// these rates.
constexpr int kQuality = 5;
}

struct Resampler::State {
    SpeexResamplerState* speex = nullptr;
};

Resampler::Resampler(int inRate, int outRate) : state_(new State), inRate_(inRate), outRate_(outRate)
{
    if (inRate < 8000 || inRate > 96000 || outRate < 8000 || outRate > 96000) return;
    int error = 0;
    state_->speex = speex_resampler_init(1, inRate, outRate, kQuality, &error);
    if (error != RESAMPLER_ERR_SUCCESS) state_->speex = nullptr;
    // Start without the filter's initial run-in of zeros being counted as
    // missing output: skip_zeros would drop the first samples instead and
    // make blocks uneven, so it is left out on purpose.
}

Resampler::~Resampler()
{
    if (state_->speex) speex_resampler_destroy(state_->speex);
    delete state_;
}

bool Resampler::IsValid() const { return state_->speex != nullptr; }

int Resampler::Process(const int16_t* in, int n, int16_t* out, int maxOut)
{
    if (!IsValid() || n < 0 || maxOut < 0 || (n > 0 && (in == nullptr || out == nullptr))) return -1;
    if (n == 0) return 0;
    spx_uint32_t inLen = static_cast<spx_uint32_t>(n);
    spx_uint32_t outLen = static_cast<spx_uint32_t>(maxOut);
    if (speex_resampler_process_int(state_->speex, 0, in, &inLen, out, &outLen) != RESAMPLER_ERR_SUCCESS)
        return -1;
    return static_cast<int>(outLen);
}

void Resampler::Reset()
{
    if (state_->speex) speex_resampler_reset_mem(state_->speex);
}

#else  // reduced build: own half-band filter, factor 2 only

namespace {
constexpr int kTaps = 48;  // even: a symmetric low-pass of linear phase
}

struct Resampler::State {
    float taps[kTaps];
    float history[kTaps];  // last input samples at the higher rate, newest last
    bool valid = false;
    bool up = false;
    bool same = false;
};

Resampler::Resampler(int inRate, int outRate) : state_(new State), inRate_(inRate), outRate_(outRate)
{
    State& s = *state_;
    if (inRate == outRate && inRate > 0) {
        s.valid = s.same = true;
        return;
    }
    if (!((inRate == 16000 && outRate == 8000) || (inRate == 8000 && outRate == 16000))) return;
    s.valid = true;
    s.up = outRate > inRate;
    // Windowed sinc at the higher rate, cut-off a little below the lower
    // rate's Nyquist frequency (3.7 kHz of 4 kHz), Blackman window.
    const double cutoff = 3700.0 / 16000.0;
    double sum = 0;
    for (int i = 0; i < kTaps; ++i) {
        double m = i - (kTaps - 1) / 2.0;
        double sinc = 2 * cutoff * (m == 0 ? 1.0 : sin(2 * kPi * cutoff * m) / (2 * kPi * cutoff * m));
        double w = 0.42 - 0.5 * cos(2 * kPi * i / (kTaps - 1)) + 0.08 * cos(4 * kPi * i / (kTaps - 1));
        s.taps[i] = static_cast<float>(sinc * w);
        sum += s.taps[i];
    }
    for (int i = 0; i < kTaps; ++i) s.taps[i] = static_cast<float>(s.taps[i] / sum);
    memset(s.history, 0, sizeof(s.history));
}

Resampler::~Resampler() { delete state_; }

bool Resampler::IsValid() const { return state_->valid; }

namespace {

int16_t Saturate(float v)
{
    if (v > 32767.f) return 32767;
    if (v < -32768.f) return -32768;
    return static_cast<int16_t>(lrintf(v));
}

}  // namespace

int Resampler::Process(const int16_t* in, int n, int16_t* out, int maxOut)
{
    State& s = *state_;
    if (!s.valid || n < 0 || maxOut < 0 || (n > 0 && (in == nullptr || out == nullptr))) return -1;
    if (s.same) {
        int m = n < maxOut ? n : maxOut;
        if (m > 0) memmove(out, in, sizeof(int16_t) * m);
        return m;
    }
    int written = 0;
    if (s.up) {
        // Zero stuffing then filtering: each input sample yields two
        // outputs; the gain of 2 makes up for the inserted zeros.
        for (int i = 0; i < n && written + 2 <= maxOut; ++i) {
            for (int phase = 0; phase < 2; ++phase) {
                memmove(s.history, s.history + 1, sizeof(float) * (kTaps - 1));
                s.history[kTaps - 1] = phase == 0 ? static_cast<float>(in[i]) : 0.f;
                float acc = 0;
                for (int k = 0; k < kTaps; ++k) acc += s.taps[k] * s.history[k];
                out[written++] = Saturate(2.f * acc);
            }
        }
    } else {
        for (int i = 0; i < n; i += 2) {
            if (written >= maxOut) break;
            int pair = (i + 1 < n) ? 2 : 1;
            memmove(s.history, s.history + pair, sizeof(float) * (kTaps - pair));
            for (int k = 0; k < pair; ++k) s.history[kTaps - pair + k] = static_cast<float>(in[i + k]);
            float acc = 0;
            for (int k = 0; k < kTaps; ++k) acc += s.taps[k] * s.history[k];
            out[written++] = Saturate(acc);
        }
    }
    return written;
}

void Resampler::Reset()
{
    memset(state_->history, 0, sizeof(state_->history));
}

#endif

}  // namespace media
}  // namespace voe
