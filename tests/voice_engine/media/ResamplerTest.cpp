#include "dsp/Resampler.h"
#include "codec/MediaFormat.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

namespace voe {
namespace media {
namespace {

std::vector<int16_t> Tone(double hz, int rate, int n, double amplitude = 10000)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(lrint(amplitude * sin(2 * kPi * hz * i / rate)));
    return v;
}

// Amplitude of frequency hz in x (sampled at rate), by correlation with a
// sine and a cosine.
double Amplitude(const std::vector<int16_t>& x, size_t from, double hz, int rate)
{
    double re = 0, im = 0;
    for (size_t i = from; i < x.size(); ++i) {
        re += x[i] * cos(2 * kPi * hz * i / rate);
        im += x[i] * sin(2 * kPi * hz * i / rate);
    }
    return 2 * sqrt(re * re + im * im) / (x.size() - from);
}

// Runs in 10 ms blocks and checks that each block comes out whole.
std::vector<int16_t> Convert(Resampler& r, const std::vector<int16_t>& in, int blockIn, int blockOut)
{
    std::vector<int16_t> out;
    for (size_t pos = 0; pos + blockIn <= in.size(); pos += blockIn) {
        int16_t buffer[400];
        int n = r.Process(&in[pos], blockIn, buffer, 400);
        EXPECT_EQ(blockOut, n);
        out.insert(out.end(), buffer, buffer + (n > 0 ? n : 0));
    }
    return out;
}

struct Direction {
    const char* name;
    int inRate;
    int outRate;
};

class ResamplerDirections : public ::testing::TestWithParam<Direction> {};

// Speech band content passes at its level, content above 4 kHz does not
// come back as an alias, and 10 ms blocks stay whole (160 <-> 80).
TEST_P(ResamplerDirections, KeepsTheSpeechBandAndBlocks)
{
    const Direction d = GetParam();
    Resampler r(d.inRate, d.outRate);
    ASSERT_TRUE(r.IsValid());
    const int blockIn = d.inRate / 100, blockOut = d.outRate / 100;

    std::vector<int16_t> out = Convert(r, Tone(1000, d.inRate, d.inRate), blockIn, blockOut);
    ASSERT_EQ(static_cast<size_t>(d.outRate), out.size());
    EXPECT_NEAR(10000, Amplitude(out, 800, 1000, d.outRate), 600);

    if (d.inRate > d.outRate) {
        // 6 kHz at 16 kHz would fold to 2 kHz at 8 kHz.
        Resampler down(d.inRate, d.outRate);
        std::vector<int16_t> folded = Convert(down, Tone(6000, d.inRate, d.inRate), blockIn, blockOut);
        EXPECT_LT(Amplitude(folded, 800, 2000, d.outRate), 300);
    } else {
        // Upsampling must not create the 7 kHz image of a 1 kHz tone.
        EXPECT_LT(Amplitude(out, 800, 7000, d.outRate), 300);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerDirections,
                         ::testing::Values(Direction{"Down", 16000, 8000}, Direction{"Up", 8000, 16000}),
                         [](const ::testing::TestParamInfo<Direction>& info) { return info.param.name; });

TEST(Resampler, RefusesWhatItCannotDo)
{
    Resampler bad(0, 16000);
    EXPECT_FALSE(bad.IsValid());
    int16_t in[160] = {}, out[320];
    EXPECT_EQ(-1, bad.Process(in, 160, out, 320));
    Resampler ok(16000, 8000);
    EXPECT_EQ(-1, ok.Process(nullptr, 160, out, 320));
    EXPECT_EQ(0, ok.Process(in, 0, out, 320));
    // Never writes past maxOut.
    out[10] = 0x1234;
    EXPECT_LE(ok.Process(in, 160, out, 10), 10);
    EXPECT_EQ(0x1234, out[10]);
}

}  // namespace
}  // namespace media
}  // namespace voe
