// Test signals for the media tests: a deterministic speech-like signal
// (a glottal pulse train of gliding pitch through three formant resonators
// whose frequencies change per syllable, with a syllable envelope and short
// pauses) and seeded white noise.
#ifndef TESTS_VOE_MEDIA_SPEECH_LIKE_SIGNAL_H
#define TESTS_VOE_MEDIA_SPEECH_LIKE_SIGNAL_H

#include <math.h>
#include <stdint.h>

#include <vector>

#include "codec/MediaFormat.h"

namespace voe {
namespace media {
namespace test {

class SpeechLikeSignal {
public:
    // amplitude: peak of the envelope (about the peak sample value).
    explicit SpeechLikeSignal(uint32_t seed = 7, double amplitude = 8000.0, int rate = 16000)
        : rng_(seed), amplitude_(amplitude), rate_(rate) { NewSyllable(); }

    void Fill(int16_t* out, int n)
    {
        for (int i = 0; i < n; ++i) out[i] = Next();
    }

    std::vector<int16_t> Take(int n)
    {
        std::vector<int16_t> v(n);
        Fill(v.data(), n);
        return v;
    }

private:
    double Uniform() { rng_ = rng_ * 1664525u + 1013904223u; return (rng_ >> 8) / 16777216.0; }

    void NewSyllable()
    {
        static const double kFormants[][3] = {
            {730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}, {570, 840, 2410}};
        const double* f = kFormants[static_cast<int>(Uniform() * 5) % 5];
        for (int k = 0; k < 3; ++k) {
            double bw = 80.0 + 40.0 * k;
            double r = exp(-kPi * bw / rate_);
            a1_[k] = 2 * r * cos(2 * kPi * f[k] / rate_);
            a2_[k] = -r * r;
        }
        syllableLength_ = static_cast<int>(rate_ * (0.15 + 0.2 * Uniform()));
        pause_ = Uniform() < 0.25 ? static_cast<int>(rate_ * (0.05 + 0.1 * Uniform())) : 0;
        pitch_ = 100.0 + 100.0 * Uniform();
        pos_ = 0;
    }

    int16_t Next()
    {
        if (pos_ >= syllableLength_ + pause_) NewSyllable();
        double env = 0.0;
        if (pos_ < syllableLength_) env = sin(kPi * pos_ / syllableLength_);
        ++pos_;
        double f0 = pitch_ * (1.0 + 0.15 * sin(2 * kPi * pos_ / (double)rate_ * 3.0));
        phase_ += f0 / rate_;
        double excitation = 0.0;
        if (phase_ >= 1.0) { phase_ -= 1.0; excitation = 1.0; }
        excitation += 0.02 * (Uniform() - 0.5);
        double x = excitation;
        for (int k = 0; k < 3; ++k) {
            double y = x + a1_[k] * y1_[k] + a2_[k] * y2_[k];
            y2_[k] = y1_[k];
            y1_[k] = y;
            x = y * (k == 0 ? 0.05 : 0.5);
        }
        double v = x * env * amplitude_;
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        return static_cast<int16_t>(lrint(v));
    }

    uint32_t rng_;
    double amplitude_;
    int rate_;
    double a1_[3], a2_[3], y1_[3] = {0, 0, 0}, y2_[3] = {0, 0, 0};
    double pitch_ = 120, phase_ = 0;
    int syllableLength_ = 0, pause_ = 0, pos_ = 0;
};

inline std::vector<int16_t> WhiteNoise(int n, double rms, uint32_t seed = 3)
{
    std::vector<int16_t> v(n);
    uint32_t s = seed;
    for (int i = 0; i < n; ++i) {
        // Sum of four uniforms: close enough to Gaussian, unit-ish variance.
        double g = 0;
        for (int k = 0; k < 4; ++k) { s = s * 1664525u + 1013904223u; g += (s >> 8) / 16777216.0 - 0.5; }
        double x = g * rms * 1.7320508;
        if (x > 32767) x = 32767;
        if (x < -32768) x = -32768;
        v[i] = static_cast<int16_t>(lrint(x));
    }
    return v;
}

inline double Rms(const int16_t* x, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return n > 0 ? sqrt(e / n) : 0.0;
}

}  // namespace test
}  // namespace media
}  // namespace voe

#endif  // TESTS_VOE_MEDIA_SPEECH_LIKE_SIGNAL_H
