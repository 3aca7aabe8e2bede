#include "Narrowband.h"

namespace voe {

namespace {
constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 32635;

int16_t Saturate(int v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

}  // namespace

uint8_t LinearToUlaw(int16_t sample) {
    int magnitude = sample;
    const int sign = magnitude < 0 ? 0x80 : 0;
    if (magnitude < 0) magnitude = -magnitude;
    if (magnitude > kUlawClip) magnitude = kUlawClip;
    magnitude += kUlawBias;
    int exponent = 7;
    for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0f;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t UlawToLinear(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0f;
    const int magnitude = (((mantissa << 3) + kUlawBias) << exponent) - kUlawBias;
    return static_cast<int16_t>((code & 0x80) ? -magnitude : magnitude);
}

uint8_t LinearToAlaw(int16_t sample) {
    // On the 13-bit magnitude, as G.711 defines A-law.
    int value = sample >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    int segment = 0;
    while (segment < 8 && value > (0x1F << segment)) ++segment;
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t AlawToLinear(uint8_t code) {
    code ^= 0x55;
    const int segment = (code >> 4) & 0x07;
    int magnitude = (code & 0x0f) << 4;
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<int16_t>((code & 0x80) ? magnitude : -magnitude);
}

void Downsampler::Process(const int16_t* in, int16_t* out, int outCount) {
    // [1 2 1] / 4 around each even sample: a zero at 8 kHz, enough to keep
    // the 4..8 kHz band from folding over loudly.
    for (int i = 0; i < outCount; ++i) {
        const int a = previous_, b = in[2 * i], c = in[2 * i + 1];
        out[i] = Saturate((a + 2 * b + c + 2) >> 2);
        previous_ = c;
    }
}

void Upsampler::Process(const int16_t* in, int inCount, int16_t* out) {
    for (int i = 0; i < inCount; ++i) {
        out[2 * i] = Saturate((previous_ + in[i]) >> 1);
        out[2 * i + 1] = in[i];
        previous_ = in[i];
    }
}

}  // namespace voe
