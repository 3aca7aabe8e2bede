#include "CTestSignal.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {
constexpr double kPi = 3.14159265358979323846;

// Formant pairs (Hz) of a few vowels; a spurt moves through them.
constexpr double kFormants[][2] = {{730, 1090}, {270, 2290}, {300, 870}, {530, 1840}, {640, 1190}};
constexpr int kVowels = sizeof(kFormants) / sizeof(kFormants[0]);

double Resonance(double f, double centre, double width)
{
    const double d = (f - centre) / width;
    return 1.0 / (1.0 + d * d);
}
}  // namespace

CTestSignal::CTestSignal(double seconds, uint32_t variant)
{
    const size_t total = static_cast<size_t>(seconds * kSampleRate);
    samples_.assign(total, 0);
    std::mt19937 random(variant * 2654435761u + 17u);
    std::uniform_real_distribution<double> spurtLength(0.6, 1.4);
    std::uniform_real_distribution<double> pauseLength(0.5, 0.9);
    const double basePitch = (variant % 2 == 0) ? 150.0 : 210.0;

    double t = 0.3;  // a short silence first
    int vowel = static_cast<int>(variant % kVowels);
    while (t < seconds - 0.3) {
        const double end = std::min(t + spurtLength(random), seconds - 0.2);
        spurts_.push_back({t, end});
        const size_t first = static_cast<size_t>(t * kSampleRate);
        const size_t last = std::min(total, static_cast<size_t>(end * kSampleRate));
        double phase = 0.0;
        for (size_t i = first; i < last; ++i) {
            const double local = static_cast<double>(i - first) / kSampleRate;
            const double length = static_cast<double>(last - first) / kSampleRate;
            // Intonation: a slow fall across the spurt with a little vibrato.
            const double pitch = basePitch * (1.15 - 0.3 * local / length) *
                                 (1.0 + 0.02 * std::sin(2 * kPi * 5.0 * local));
            phase += 2 * kPi * pitch / kSampleRate;
            // Vowel changes every 160 ms, blended over the first 40 ms.
            const int step = static_cast<int>(local / 0.16);
            const double blend = std::min(1.0, std::fmod(local, 0.16) / 0.04);
            const double* from = kFormants[(vowel + step + kVowels - 1) % kVowels];
            const double* to = kFormants[(vowel + step) % kVowels];
            const double f1 = from[0] + (to[0] - from[0]) * blend;
            const double f2 = from[1] + (to[1] - from[1]) * blend;
            double sample = 0.0;
            for (int h = 1; pitch * h < 5000.0; ++h) {
                const double f = pitch * h;
                const double gain = Resonance(f, f1, 90.0) + 0.6 * Resonance(f, f2, 120.0) + 0.02;
                sample += gain * std::sin(h * phase) / std::sqrt(static_cast<double>(h));
            }
            // Syllables at about 4 per second; 10 ms fades at both ends.
            const double syllable = 0.55 + 0.45 * std::cos(2 * kPi * 4.0 * local);
            const double fade = std::min({1.0, local / 0.01, (length - local) / 0.01});
            const double value = 4500.0 * sample * syllable * fade;
            samples_[i] = static_cast<int16_t>(std::lround(std::clamp(value, -32000.0, 32000.0)));
        }
        vowel = (vowel + 2) % kVowels;
        t = end + pauseLength(random);
    }
}
