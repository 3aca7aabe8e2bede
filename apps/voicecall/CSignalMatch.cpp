#include "CSignalMatch.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kFftSize = 512;
// Band edges in Hz: roughly even on a perceptual scale up to 7 kHz.
constexpr double kBandEdges[CSignalMatch::kBands + 1] = {100, 300, 600, 1000, 1600, 2400, 3400, 5000, 7000};
// Energy floor: a band weaker than white noise at about -40 dB of full scale
// counts as silent, so that comfort noise, concealment fade-outs and digital
// silence read alike.
constexpr double kFloor = 1e-2;

void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * kPi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}
}  // namespace

std::vector<std::vector<double>> CSignalMatch::BandEnergies(const std::vector<int16_t>& samples)
{
    std::vector<std::vector<double>> rows;
    if (samples.size() < static_cast<size_t>(kFrameSamples))
        return rows;
    std::vector<double> window(kFrameSamples);
    for (int i = 0; i < kFrameSamples; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * kPi * i / (kFrameSamples - 1));
    std::vector<std::complex<double>> spectrum(kFftSize);
    const size_t frames = (samples.size() - kFrameSamples) / kHopSamples + 1;
    rows.reserve(frames);
    for (size_t f = 0; f < frames; ++f) {
        std::fill(spectrum.begin(), spectrum.end(), std::complex<double>(0.0));
        for (int i = 0; i < kFrameSamples; ++i)
            spectrum[i] = window[i] * samples[f * kHopSamples + i] / 32768.0;
        Fft(spectrum);
        std::vector<double> row(kBands);
        for (int b = 0; b < kBands; ++b) {
            const int lo = static_cast<int>(kBandEdges[b] * kFftSize / kSampleRate);
            const int hi = static_cast<int>(kBandEdges[b + 1] * kFftSize / kSampleRate);
            double energy = 0.0;
            for (int k = lo; k < hi; ++k)
                energy += std::norm(spectrum[k]);
            row[b] = std::log10(energy / (hi - lo) + kFloor);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

double CSignalMatch::MatchAtLag(const std::vector<std::vector<double>>& captured,
                                const std::vector<std::vector<double>>& played, int lagFrames,
                                int* overlapFrames)
{
    // played[j] against captured[j - lag]
    const long start = std::max(0L, static_cast<long>(lagFrames));
    const long end = std::min(static_cast<long>(played.size()),
                              static_cast<long>(captured.size()) + lagFrames);
    const long n = end - start;
    if (overlapFrames != nullptr)
        *overlapFrames = static_cast<int>(std::max(0L, n));
    if (n < 50)  // under half a second says nothing
        return 0.0;
    double sum = 0.0;
    int bands = 0;
    for (int b = 0; b < kBands; ++b) {
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (long j = start; j < end; ++j) {
            const double x = captured[static_cast<size_t>(j - lagFrames)][b];
            const double y = played[static_cast<size_t>(j)][b];
            sx += x;
            sy += y;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
        }
        const double vx = sxx - sx * sx / n;
        const double vy = syy - sy * sy / n;
        if (vx <= 1e-12 || vy <= 1e-12)
            continue;  // a band without any change carries no evidence
        sum += (sxy - sx * sy / n) / std::sqrt(vx * vy);
        ++bands;
    }
    return bands > 0 ? sum / bands : 0.0;
}

CSignalMatch::Result CSignalMatch::Compare(const std::vector<int16_t>& captured,
                                           const std::vector<int16_t>& played, double minLagSeconds,
                                           double maxLagSeconds)
{
    Result best;
    const auto x = BandEnergies(captured);
    const auto y = BandEnergies(played);
    if (x.empty() || y.empty())
        return best;
    const double hop = static_cast<double>(kHopSamples) / kSampleRate;
    const int minLag = static_cast<int>(std::floor(minLagSeconds / hop));
    const int maxLag = static_cast<int>(std::ceil(maxLagSeconds / hop));
    for (int lag = minLag; lag <= maxLag; ++lag) {
        int overlap = 0;
        const double m = MatchAtLag(x, y, lag, &overlap);
        if (overlap >= 50 && (!best.valid || m > best.match)) {
            best.valid = true;
            best.match = m;
            best.lagFrames = lag;
            best.overlapFrames = overlap;
        }
    }
    best.lagSeconds = best.lagFrames * hop;
    return best;
}

CSignalMatch::Result CSignalMatch::CompareWholeOverlap(const std::vector<int16_t>& captured,
                                                       const std::vector<int16_t>& played, double minOverlapSeconds)
{
    const double c = static_cast<double>(captured.size()) / kSampleRate;
    const double p = static_cast<double>(played.size()) / kSampleRate;
    return Compare(captured, played, -(c - minOverlapSeconds), p - minOverlapSeconds);
}
