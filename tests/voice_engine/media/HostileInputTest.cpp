// Seeded random input from the network, into every module that takes
// received bytes. The seed is printed so a failure can be replayed
// (MEDIA_HOSTILE_SEED=<seed>); run under ASan/UBSan these catch reads
// outside a buffer and undefined arithmetic, and the invariants below
// catch a module that breaks its own bounds.
#include "codec/ComfortNoiseGenerator.h"
#include "jitter/JitterBuffer.h"
#include "codec/MediaFormat.h"
#include "codec/OpusSpeechDecoder.h"
#include "codec/Rfc3389Generator.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <random>
#include <vector>

namespace voe {
namespace media {
namespace {

uint32_t Seed()
{
    const char* fixed = getenv("MEDIA_HOSTILE_SEED");
    uint32_t seed = fixed ? static_cast<uint32_t>(strtoul(fixed, nullptr, 10)) : std::random_device()();
    printf("MEDIA_HOSTILE_SEED=%u\n", seed);
    return seed;
}

// Exact-size copy, so a one-byte over-read lands outside the allocation.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, int maxLength)
{
    std::vector<uint8_t> v(std::uniform_int_distribution<int>(1, maxLength)(rng));
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(HostileInput, JitterBufferKeepsItsBounds)
{
    std::mt19937 rng(Seed());
    JitterBuffer buffer(16000, 480, 16);
    int64_t now = 0;
    uint16_t sequence = static_cast<uint16_t>(rng());
    uint32_t timestamp = rng();
    for (int i = 0; i < 20000; ++i) {
        now += std::uniform_int_distribution<int>(0, 40)(rng);
        // Mostly a plausible stream, now and then wild numbers.
        int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        uint16_t seq = kind == 0 ? static_cast<uint16_t>(rng()) : sequence++;
        uint32_t ts = kind == 1 ? rng() : (timestamp += 480);
        if (kind == 2) ts -= std::uniform_int_distribution<int>(0, 20000)(rng);
        std::vector<uint8_t> payload = RandomBytes(rng, kind == 3 ? JitterBuffer::kMaxPayload : 200);
        int samples = kind == 4 ? static_cast<int>(rng()) : 480;
        buffer.Put(seq, ts, static_cast<uint8_t>(rng()), rng() & 1, payload.data(), static_cast<int>(payload.size()),
                   samples, (rng() & 7) == 0, now);
        ASSERT_LE(buffer.Size(), 16);
        if (rng() % 3 == 0) {
            JitterBuffer::Frame frame;
            int units = -1;
            JitterBuffer::Result r = buffer.Get(now, &frame, &units);
            ASSERT_GT(units, 0);
            ASSERT_LE(units, 16000);
            if (r == JitterBuffer::kFrame) {
                ASSERT_GT(frame.length, 0);
                ASSERT_LE(frame.length, JitterBuffer::kMaxPayload);
            }
        }
    }
    JitterStats s = buffer.Stats();
    EXPECT_GE(s.targetDelayMs, 20);
    EXPECT_LE(s.targetDelayMs, 1000);
}

TEST(HostileInput, DecodersTakeAnyBytes)
{
    std::mt19937 rng(Seed());
    OpusSpeechDecoder opus;
    ComfortNoiseGenerator noise;
    Rfc3389Generator rfcNoise;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes = RandomBytes(rng, 300);
        int16_t pcm[kFrameSamples];
        int n = opus.Decode(bytes.data(), static_cast<int>(bytes.size()), pcm, kFrameSamples);
        ASSERT_TRUE(n == -1 || (n > 0 && n <= kFrameSamples));
        if (i % 50 == 0) {
            ASSERT_TRUE(opus.Conceal(pcm) == kFrameSamples);
        }
        // Any bytes as the successor of a lost frame: rebuilt from them or
        // concealed, a whole frame either way.
        if (i % 10 == 5) {
            ASSERT_EQ(kFrameSamples, opus.ConcealFromNext(bytes.data(), static_cast<int>(bytes.size()), pcm));
        }
        noise.Update(bytes.data(), static_cast<int>(bytes.size()));
        if (bytes.size() >= static_cast<size_t>(kSidBytes)) noise.Update(bytes.data(), kSidBytes);
        noise.Generate(pcm, 160);
        ASSERT_TRUE(rfcNoise.Update(bytes.data(), static_cast<int>(bytes.size())));
        rfcNoise.Generate(pcm, 80);
        ASSERT_LE(rfcNoise.Order(), Rfc3389Generator::kMaxOrder);
    }
}

}  // namespace
}  // namespace media
}  // namespace voe
