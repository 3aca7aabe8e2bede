#include "SilenceDescriptor.h"

#include <math.h>
#include <string.h>

#include "Fft.h"
#include "MediaFormat.h"

namespace voe {
namespace media {

namespace {

constexpr int kSegment = 128;              // analysis length: 8 ms, 125 Hz bins
constexpr int kBins = kSegment / 2 + 1;    // 0..8000 Hz
constexpr double kFullScale = 32768.0 * 32768.0;

struct Tables {
    Fft fft{kSegment};
    float window[kSegment];  // Hann
    int bandOfBin[kBins];
    Tables()
    {
        for (int i = 0; i < kSegment; ++i)
            window[i] = static_cast<float>(0.5 - 0.5 * cos(2 * kPi * (i + 0.5) / kSegment));
        for (int k = 0; k < kBins; ++k) {
            int b = k * NoiseParameters::kBands / (kBins - 1);
            bandOfBin[k] = b < NoiseParameters::kBands ? b : NoiseParameters::kBands - 1;
        }
    }
};

const Tables& GetTables()
{
    // Never destroyed: the media thread reads them and may still run while
    // static objects are destroyed at process exit.
    static const Tables* tables = new Tables;
    return *tables;
}

int ToMinusDbov(double meanSquare)
{
    if (meanSquare <= 0) return 127;
    double db = -10.0 * log10(meanSquare / kFullScale);
    if (db < 0) return 0;
    if (db > 127) return 127;
    return static_cast<int>(lrint(db));
}

int Clamp127(int v) { return v < 0 ? 0 : (v > 127 ? 127 : v); }

}  // namespace

NoiseParameters SilenceDescriptor::Measure(const int16_t* pcm, int n)
{
    const Tables& t = GetTables();
    NoiseParameters p;
    double total = 0;
    for (int i = 0; i < n; ++i) total += double(pcm[i]) * pcm[i];
    double meanSquare = n > 0 ? total / n : 0.0;
    p.level = ToMinusDbov(meanSquare);

    double band[NoiseParameters::kBands] = {};
    for (int start = 0; start + kSegment <= n; start += kSegment) {
        float re[kSegment], im[kSegment];
        for (int i = 0; i < kSegment; ++i) {
            re[i] = pcm[start + i] * t.window[i];
            im[i] = 0.f;
        }
        t.fft.Forward(re, im);
        for (int k = 0; k < kBins; ++k) {
            double power = double(re[k]) * re[k] + double(im[k]) * im[k];
            if (k != 0 && k != kBins - 1) power *= 2;  // both sides of the spectrum
            band[t.bandOfBin[k]] += power;
        }
    }
    // Share the measured mean square out by the spectrum's proportions, so
    // that the band powers add up to the overall level.
    double spectrum = 0;
    for (double b : band) spectrum += b;
    for (int b = 0; b < NoiseParameters::kBands; ++b) {
        double share = spectrum > 0 ? band[b] / spectrum : 1.0 / NoiseParameters::kBands;
        p.bands[b] = ToMinusDbov(meanSquare * share);
    }
    return p;
}

void SilenceDescriptor::Write(const NoiseParameters& params, uint8_t out[13])
{
    out[0] = static_cast<uint8_t>(kVersion << 6);
    out[1] = static_cast<uint8_t>(Clamp127(params.level));
    for (int b = 0; b < NoiseParameters::kBands; ++b) out[2 + b] = static_cast<uint8_t>(Clamp127(params.bands[b]));
}

int SilenceDescriptor::Encode(const int16_t* pcm, int n, uint8_t out[13])
{
    Write(Measure(pcm, n < 0 ? 0 : n), out);
    return kSidBytes;
}

bool SilenceDescriptor::Parse(const uint8_t* data, int len, NoiseParameters* params)
{
    if (data == nullptr || params == nullptr || len != kSidBytes) return false;
    if ((data[0] >> 6) != kVersion) return false;
    params->level = data[1] & 0x7F;
    for (int b = 0; b < NoiseParameters::kBands; ++b) params->bands[b] = data[2 + b] & 0x7F;
    return true;
}

}  // namespace media
}  // namespace voe
