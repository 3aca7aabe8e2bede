#include "ComfortNoiseGenerator.h"

#include <math.h>
#include <string.h>

#include "Fft.h"
#include "MediaFormat.h"

namespace voe {
namespace media {

namespace {

constexpr int kLength = 256;               // synthesis length: 62.5 Hz bins
constexpr int kBins = kLength / 2;         // bins 1..127 carry noise
constexpr double kFullScale = 32768.0 * 32768.0;
constexpr float kBlend = 0.25f;            // per 8 ms step: ~50 ms to settle

struct Tables {
    Fft fft{kLength};
    float window[kLength];  // sine window: its squares overlap-add to one
    int bandOfBin[kBins];
    int binsInBand[NoiseParameters::kBands];
    Tables()
    {
        for (int i = 0; i < kLength; ++i) window[i] = static_cast<float>(sin(kPi * (i + 0.5) / kLength));
        memset(binsInBand, 0, sizeof(binsInBand));
        bandOfBin[0] = 0;
        for (int k = 1; k < kBins; ++k) {
            int b = k * NoiseParameters::kBands / kBins;
            bandOfBin[k] = b;
            ++binsInBand[b];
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

double Power(int minusDbov) { return minusDbov >= 127 ? 0.0 : kFullScale * pow(10.0, -minusDbov / 10.0); }

}  // namespace

ComfortNoiseGenerator::ComfortNoiseGenerator(uint32_t seed) : rng_(seed ? seed : 1)
{
    Reset();
}

void ComfortNoiseGenerator::Reset()
{
    NoiseParameters p;
    p.level = kDefaultLevel;
    // Flat: each band gets an equal share of the default level.
    int share = kDefaultLevel + static_cast<int>(lrint(10.0 * log10(double(NoiseParameters::kBands))));
    for (int& b : p.bands) b = share > 127 ? 127 : share;
    Update(p);
    memcpy(current_, target_, sizeof(current_));
    memset(overlap_, 0, sizeof(overlap_));
    blockPos_ = kHop;
}

bool ComfortNoiseGenerator::Update(const uint8_t* sid, int len)
{
    NoiseParameters p;
    if (!SilenceDescriptor::Parse(sid, len, &p)) return false;
    Update(p);
    return true;
}

void ComfortNoiseGenerator::Update(const NoiseParameters& params)
{
    const Tables& t = GetTables();
    double total = 0;
    for (int b = 0; b < NoiseParameters::kBands; ++b) total += Power(params.bands[b]);
    for (int b = 0; b < NoiseParameters::kBands; ++b) {
        double p = total > 0 ? Power(params.bands[b]) : Power(params.level) / NoiseParameters::kBands;
        // A cosine of amplitude A has mean square A^2 / 2; the band's power
        // is spread evenly over its bins.
        target_[b] = static_cast<float>(sqrt(2.0 * p / t.binsInBand[b]));
    }
}

void ComfortNoiseGenerator::NextBlock()
{
    const Tables& t = GetTables();
    for (int b = 0; b < NoiseParameters::kBands; ++b) current_[b] += kBlend * (target_[b] - current_[b]);
    // A spectrum of the band amplitudes with random phases, made real by
    // its mirror half: its inverse transform is a sum of cosines
    // amplitude * cos(2 pi k n / N + phase) over bins 1..N/2-1.
    float re[kWindow], im[kWindow];
    memset(re, 0, sizeof(re));
    memset(im, 0, sizeof(im));
    for (int k = 1; k < kBins; ++k) {
        float half = 0.5f * current_[t.bandOfBin[k]];
        rng_ = rng_ * 1664525u + 1013904223u;
        float phase = static_cast<float>((rng_ >> 8) * (2.0 * kPi / 16777216.0));
        re[k] = half * cosf(phase);
        im[k] = half * sinf(phase);
        re[kWindow - k] = re[k];
        im[kWindow - k] = -im[k];
    }
    t.fft.Inverse(re, im);
    for (int i = 0; i < kHop; ++i) {
        float v = overlap_[i] + re[i] * t.window[i];
        overlap_[i] = re[kHop + i] * t.window[kHop + i];
        if (v > 32767.f) v = 32767.f;
        if (v < -32768.f) v = -32768.f;
        block_[i] = static_cast<int16_t>(lrintf(v));
    }
    blockPos_ = 0;
}

void ComfortNoiseGenerator::Generate(int16_t* out, int n)
{
    for (int i = 0; i < n; ++i) {
        if (blockPos_ >= kHop) NextBlock();
        out[i] = block_[blockPos_++];
    }
}

}  // namespace media
}  // namespace voe
