#include "codec/Rfc3389Encoder.h"
#include "codec/Rfc3389Generator.h"
#include "codec/SilenceDescriptor.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "SpeechLikeSignal.h"

namespace voe {
namespace media {
namespace {

// Level of 8 kHz samples in -dBov, the same scale as the level byte.
double MinusDbov(const int16_t* x, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return -10 * log10(e / n / (32768.0 * 32768.0));
}

// Share of a signal's power below 1 kHz at 8 kHz sampling, by a crude
// first-difference split: a low-pass signal has little power in its
// differences.
double HighFrequencyShare(const std::vector<int16_t>& x)
{
    double all = 0, diff = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        all += double(x[i]) * x[i];
        double d = double(x[i]) - x[i - 1];
        diff += d * d;
    }
    return diff / (4 * all);
}

TEST(Rfc3389Encoder, WritesLevelAndReflectionCoefficients)
{
    std::vector<int16_t> noise = test::WhiteNoise(800, 32.768, 5);  // -60 dBov
    uint8_t payload[16];
    ASSERT_EQ(1, Rfc3389Encoder::Encode(noise.data(), 800, 0, payload, sizeof(payload)));
    EXPECT_NEAR(60, payload[0], 1);
    ASSERT_EQ(9, Rfc3389Encoder::Encode(noise.data(), 800, 8, payload, sizeof(payload)));
    // White noise: every reflection coefficient near 0, coded near 127.
    for (int i = 1; i <= 8; ++i) EXPECT_NEAR(127, payload[i], 16) << i;

    std::vector<int16_t> silence(160, 0);
    ASSERT_EQ(1, Rfc3389Encoder::Encode(silence.data(), 160, 0, payload, sizeof(payload)));
    EXPECT_EQ(127, payload[0]);

    struct Row {
        const char* name;
        int order;
        int room;
    };
    const Row refused[] = {{"negative order", -1, 16}, {"order too high", 11, 16}, {"no room", 4, 4}};
    for (const Row& r : refused)
        EXPECT_EQ(-1, Rfc3389Encoder::Encode(noise.data(), 800, r.order, payload, r.room)) << r.name;
}

// Level byte alone: flat noise at that level. With the spectrum: noise of
// the same level and a similar tilt as the measured signal.
TEST(Rfc3389Generator, PlaysNoiseLikeThePayload)
{
    Rfc3389Generator generator;
    const uint8_t levelOnly[] = {50};
    ASSERT_TRUE(generator.Update(levelOnly, 1));
    EXPECT_EQ(0, generator.Order());
    std::vector<int16_t> out(8000);
    generator.Generate(out.data(), 8000);
    EXPECT_NEAR(50, MinusDbov(out.data(), 8000), 1.0);
    EXPECT_NEAR(0.5, HighFrequencyShare(out), 0.05);  // white

    // Low-pass noise, measured and replayed.
    std::vector<int16_t> white = test::WhiteNoise(8000, 3000.0, 11);
    std::vector<int16_t> dark(white.size());
    double y = 0;
    for (size_t i = 0; i < white.size(); ++i) {
        y = 0.8 * y + 0.2 * white[i];
        dark[i] = static_cast<int16_t>(lrint(y));
    }
    uint8_t payload[11];
    ASSERT_EQ(11, Rfc3389Encoder::Encode(dark.data(), 8000, 10, payload, sizeof(payload)));
    ASSERT_TRUE(generator.Update(payload, 11));
    EXPECT_EQ(10, generator.Order());
    generator.Generate(out.data(), 8000);
    EXPECT_NEAR(payload[0], MinusDbov(out.data() + 800, 7200), 1.5);
    EXPECT_NEAR(HighFrequencyShare(dark), HighFrequencyShare(out), 0.03);
}

// Hostile payloads: empty is refused, extra coefficients are ignored, and
// extreme coefficients (all 0 or all 255) still make a stable filter.
TEST(Rfc3389Generator, StaysStableOnAnyPayload)
{
    Rfc3389Generator generator;
    EXPECT_FALSE(generator.Update(nullptr, 0));
    const uint8_t empty[1] = {0};
    EXPECT_FALSE(generator.Update(empty, 0));
    EXPECT_EQ(75, generator.Level());
    for (uint8_t fill : {0, 255, 127}) {
        uint8_t payload[24];
        memset(payload, fill, sizeof(payload));
        payload[0] = 40;
        ASSERT_TRUE(generator.Update(payload, sizeof(payload)));
        EXPECT_EQ(Rfc3389Generator::kMaxOrder, generator.Order());
        std::vector<int16_t> out(16000);
        generator.Generate(out.data(), 16000);
        // A level byte of 40 at most saturates, never grows without bound
        // or dies out.
        double level = MinusDbov(out.data() + 8000, 8000);
        EXPECT_GT(level, 20.0) << int(fill);
        EXPECT_LT(level, 60.0) << int(fill);
    }
}

}  // namespace
}  // namespace media
}  // namespace voe
