#include "SilenceFrames.h"

#include <algorithm>
#include <cmath>

namespace voe {

namespace {
double Rms(const int16_t* pcm, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}
double DbBelowFullScale(double rms) { return rms < 1.0 ? 127.0 : -20.0 * std::log10(rms / 32767.0); }
}  // namespace

uint8_t Rfc3389Level(const int16_t* pcm, int count) {
    const double db = DbBelowFullScale(Rms(pcm, count));
    return static_cast<uint8_t>(std::min(127.0, std::max(0.0, std::floor(db + 0.5))));
}

void EncodeSilenceDescriptor(const int16_t* pcm, int count, uint8_t out[13]) {
    const double db = DbBelowFullScale(Rms(pcm, count));
    const int level = std::min(15, std::max(0, static_cast<int>(std::lround(db / 3.0))));
    out[0] = static_cast<uint8_t>(0x10 | level);
    for (int i = 1; i < 13; ++i) out[i] = 0;
}

void ComfortNoise::SetRfc3389Level(uint8_t dBov) {
    rms_ = 32767.0 * std::pow(10.0, -std::min<int>(dBov, 127) / 20.0);
}

void ComfortNoise::SetDescriptor(const uint8_t sid[13]) {
    rms_ = 32767.0 * std::pow(10.0, -3.0 * (sid[0] & 0x0f) / 20.0);
}

void ComfortNoise::Generate(int16_t* out, int count) {
    // Uniform noise of the wanted RMS: amplitude sqrt(3) * rms.
    const double amplitude = std::min(32767.0, std::sqrt(3.0) * rms_);
    for (int i = 0; i < count; ++i) {
        seed_ = seed_ * 1664525u + 1013904223u;
        const double u = (static_cast<double>(seed_ >> 8) / 8388608.0) * 2.0 - 1.0;
        out[i] = static_cast<int16_t>(std::lround(u * amplitude));
    }
}

}  // namespace voe
