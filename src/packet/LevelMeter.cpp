// The speech level: sqrt(S) / 20, truncated, where S is the sum of the
// squares of the samples accumulated in 32 bits with wrap-around. The peer
// reads the pair level from the extension word, so the value must be exact
// to the bit: the sum is unsigned (read as signed it would go negative from
// 2^31 on, and the square root of a negative number is NaN) and is never
// widened to 64 bits nor divided by the sample count.
//
// Modular addition is associative, so the sum can be taken in any order;
// the loops below keep kLanes independent partial sums over fixed-size
// blocks so that the compiler turns each block into vector code even where
// its cost model will not vectorise a loop of unknown length.
#include <math.h>
#include <string.h>

#include "engine/CKovoWebRtcEngine.h"

namespace {

const unsigned kLanes = 16;

// The 32-bit x86 targets default to no vector unit at all; every CPU that
// runs a current Windows has SSE2, so the sum uses it there.
#if defined(__GNUC__) && defined(__i386__) && !defined(__SSE2__)
#define RTV_LEVEL_TARGET __attribute__((target("sse2")))
#else
#define RTV_LEVEL_TARGET
#endif

template <typename Sample>
RTV_LEVEL_TARGET uint32_t SumOfSquares(const unsigned char* bytes, unsigned int count)
{
    uint32_t lanes[kLanes] = {0};
    unsigned int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Sample block[kLanes];
        memcpy(block, bytes + i * sizeof(Sample), sizeof(block));  // any alignment
        for (unsigned j = 0; j < kLanes; ++j) {
            const int32_t s = block[j];
            lanes[j] += static_cast<uint32_t>(s * s);
        }
    }
    uint32_t sum = 0;
    for (unsigned j = 0; j < kLanes; ++j) {
        sum += lanes[j];
    }
    for (; i < count; ++i) {
        Sample s;
        memcpy(&s, bytes + i * sizeof(Sample), sizeof(Sample));
        const int32_t v = s;
        sum += static_cast<uint32_t>(v * v);
    }
    return sum;
}

}  // namespace

unsigned short CKovoWebRtcEngine::ComputeLevel(const void* samples, unsigned int byteCount,
                                               unsigned char bitsPerSample)
{
    if (samples == nullptr || byteCount == 0) {
        return 0;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(samples);
    uint32_t sum;
    if (bitsPerSample == 16) {
        sum = SumOfSquares<int16_t>(bytes, byteCount / 2);
    } else if (bitsPerSample == 8) {
        sum = SumOfSquares<int8_t>(bytes, byteCount);
    } else {
        return 0;
    }
    // At most sqrt(4294967295) / 20 = 3276.8, so the truncation fits.
    return static_cast<unsigned short>(sqrt(static_cast<double>(sum)) / 20.0);
}
