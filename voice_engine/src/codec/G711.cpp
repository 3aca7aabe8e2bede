#include "G711.h"

namespace voe {
namespace media {

namespace {

constexpr int kMuBias = 0x84;    // bias of the 16-bit decoder
constexpr int kMuBias14 = 0x21;  // the same bias on 14-bit magnitudes
constexpr int kMuClip = 8159;    // largest 14-bit magnitude mu-law codes

// Index of the highest set bit of v (v < 256), 0 for v == 0: the segment.
int Segment(int v)
{
    int s = 0;
    while (v > 1) { v >>= 1; ++s; }
    return s;
}

}  // namespace

uint8_t G711::LinearToMuLaw(int16_t sample)
{
    // mu-law codes 14-bit magnitudes; the code is inverted on the wire.
    int v = sample >> 2;
    int mask = 0xFF;
    if (v < 0) {
        v = -v;
        mask = 0x7F;
    }
    if (v > kMuClip) v = kMuClip;
    v += kMuBias14;
    int segment = Segment(v >> 5);
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int code = (segment << 4) | ((v >> (segment + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t G711::MuLawToLinear(uint8_t code)
{
    int u = ~code & 0xFF;
    int t = (((u & 0x0F) << 3) + kMuBias) << ((u & 0x70) >> 4);
    return static_cast<int16_t>((u & 0x80) ? (kMuBias - t) : (t - kMuBias));
}

uint8_t G711::LinearToALaw(int16_t sample)
{
    // A-law works on 13-bit magnitudes; even bits are inverted on the wire.
    int v = sample >> 3;
    int mask;
    if (v >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        v = -v - 1;
    }
    int segment = v > 0x1F ? Segment(v >> 4) : 0;
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    code |= segment < 2 ? (v >> 1) & 0x0F : (v >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t G711::ALawToLinear(uint8_t code)
{
    int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t = (t + 0x108) << (segment - 1);
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

void G711::EncodeMuLaw(const int16_t* pcm, int n, uint8_t* out)
{
    for (int i = 0; i < n; ++i) out[i] = LinearToMuLaw(pcm[i]);
}

void G711::DecodeMuLaw(const uint8_t* data, int n, int16_t* pcm)
{
    for (int i = 0; i < n; ++i) pcm[i] = MuLawToLinear(data[i]);
}

void G711::EncodeALaw(const int16_t* pcm, int n, uint8_t* out)
{
    for (int i = 0; i < n; ++i) out[i] = LinearToALaw(pcm[i]);
}

void G711::DecodeALaw(const uint8_t* data, int n, int16_t* pcm)
{
    for (int i = 0; i < n; ++i) pcm[i] = ALawToLinear(data[i]);
}

}  // namespace media
}  // namespace voe
