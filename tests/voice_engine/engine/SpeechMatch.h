// Compares two speech signals (16 kHz) by their short-term band energies:
// frames of 512 samples every 10 ms, the energy of 8 bands spaced
// logarithmically from 100 Hz to 7 kHz, in dB with a floor at -70 dBFS so
// that silence against faint noise does not dominate. The match of a
// received signal with the sent one is the correlation coefficient of the
// two dB sequences (all frames and bands) at the lag, within maxLagFrames,
// where the frames' overall energies correlate best.
#ifndef TESTS_VOICE_ENGINE_SPEECH_MATCH_H
#define TESTS_VOICE_ENGINE_SPEECH_MATCH_H

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace voetest {

class SpeechMatch {
public:
    static constexpr int kWindow = 512;
    static constexpr int kHop = 160;
    static constexpr int kBands = 8;

    // dB band energies, kBands per frame.
    static std::vector<double> BandEnergies(const std::vector<int16_t>& x) {
        static const double kEdges[kBands + 1] = {100, 200, 400, 700, 1100, 1800, 2800, 4300, 7000};
        std::vector<double> out;
        std::vector<std::complex<double>> buf(kWindow);
        for (size_t start = 0; start + kWindow <= x.size(); start += kHop) {
            for (int i = 0; i < kWindow; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / kWindow);
                buf[i] = w * x[start + i] / 32768.0;
            }
            Fft(buf);
            for (int b = 0; b < kBands; ++b) {
                const int lo = static_cast<int>(kEdges[b] * kWindow / 16000), hi = static_cast<int>(kEdges[b + 1] * kWindow / 16000);
                double e = 0;
                for (int k = lo; k < hi; ++k) e += std::norm(buf[k]);
                out.push_back(10 * std::log10(e + 1e-7 * (hi - lo)));
            }
        }
        return out;
    }

    static double Correlation(const double* a, const double* b, size_t n) {
        double ma = 0, mb = 0;
        for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
        ma /= n, mb /= n;
        double sab = 0, saa = 0, sbb = 0;
        for (size_t i = 0; i < n; ++i) {
            sab += (a[i] - ma) * (b[i] - mb);
            saa += (a[i] - ma) * (a[i] - ma);
            sbb += (b[i] - mb) * (b[i] - mb);
        }
        return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
    }

    // The match of received against sent; lag receives the delay found, in
    // frames of 10 ms. frames: how many frames of sent are compared.
    static double Match(const std::vector<int16_t>& sent, const std::vector<int16_t>& received, int maxLagFrames,
                        int* lag = nullptr) {
        const std::vector<double> s = BandEnergies(sent), r = BandEnergies(received);
        const size_t frames = s.size() / kBands;
        const size_t rFrames = r.size() / kBands;
        int best = -1;
        double bestEnvelope = -2;
        for (int d = 0; d <= maxLagFrames && d + frames <= rFrames; ++d) {
            std::vector<double> es(frames), er(frames);
            for (size_t f = 0; f < frames; ++f) {
                for (int b = 0; b < kBands; ++b) es[f] += s[f * kBands + b], er[f] += r[(f + d) * kBands + b];
            }
            const double c = Correlation(es.data(), er.data(), frames);
            if (c > bestEnvelope) bestEnvelope = c, best = d;
        }
        if (lag) *lag = best;
        if (best < 0) return 0.0;
        return Correlation(s.data(), r.data() + best * kBands, frames * kBands);
    }

private:
    static void Fft(std::vector<std::complex<double>>& a) {
        const size_t n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i) {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(a[i], a[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1) {
            const std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
            for (size_t i = 0; i < n; i += len) {
                std::complex<double> wk = 1;
                for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                    const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                }
            }
        }
    }
};

}  // namespace voetest

#endif  // TESTS_VOICE_ENGINE_SPEECH_MATCH_H
