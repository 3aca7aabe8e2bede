#include "ComfortNoiseGenerator.h"
#include "MediaFormat.h"

#include <math.h>
#include <string.h>

namespace voe {
namespace media {

namespace {

constexpr int kLength = 320;               // synthesis length: 50 Hz bins
constexpr int kBins = kLength / 2;         // bins 1..159 carry noise
constexpr double kFullScale = 32768.0 * 32768.0;
constexpr float kBlend = 0.3f;             // per 10 ms: ~50 ms to settle

struct Tables {
    float cosine[kLength];
    float window[kLength];  // sine window: its squares overlap-add to one
    int bandOfBin[kBins];
    int binsInBand[NoiseParameters::kBands];
    Tables()
    {
        for (int i = 0; i < kLength; ++i) {
            cosine[i] = static_cast<float>(cos(2 * kPi * i / kLength));
            window[i] = static_cast<float>(sin(kPi * (i + 0.5) / kLength));
        }
        memset(binsInBand, 0, sizeof(binsInBand));
        for (int k = 1; k < kBins; ++k) {
            int b = k * NoiseParameters::kBands / kBins;
            bandOfBin[k] = b;
            ++binsInBand[b];
        }
        bandOfBin[0] = 0;
    }
};

const Tables& GetTables()
{
    static const Tables tables;
    return tables;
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
    float frame[kWindow];
    memset(frame, 0, sizeof(frame));
    for (int k = 1; k < kBins; ++k) {
        float amplitude = current_[t.bandOfBin[k]];
        if (amplitude <= 0.f) continue;
        rng_ = rng_ * 1664525u + 1013904223u;
        int phase = static_cast<int>((rng_ >> 16) % kWindow);
        int idx = phase;
        for (int i = 0; i < kWindow; ++i) {
            frame[i] += amplitude * t.cosine[idx];
            idx += k;
            if (idx >= kWindow) idx -= kWindow;
        }
    }
    for (int i = 0; i < kHop; ++i) {
        float v = overlap_[i] + frame[i] * t.window[i];
        overlap_[i] = frame[kHop + i] * t.window[kHop + i];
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
