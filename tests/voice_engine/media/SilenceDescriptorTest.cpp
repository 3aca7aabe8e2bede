#include "codec/ComfortNoiseGenerator.h"
#include "codec/MediaFormat.h"
#include "codec/SilenceDescriptor.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "SpeechLikeSignal.h"

namespace voe {
namespace media {
namespace {

// Writing known parameters gives the documented bytes.
TEST(SilenceDescriptor, WireLayout)
{
    NoiseParameters p;
    p.level = 60;
    for (int b = 0; b < NoiseParameters::kBands; ++b) p.bands[b] = 61 + b;
    p.bands[10] = 200;  // out of range: clamped to 127
    uint8_t sid[kSidBytes];
    SilenceDescriptor::Write(p, sid);
    const uint8_t expected[kSidBytes] = {
        0x40,                    // version 1 in bits 7-6
        60,                      // overall level, -dBov
        61, 62, 63, 64, 65, 66,  // bands 0-5 (0..4364 Hz)
        67, 68, 69, 70, 127,     // bands 6-10 (to 8000 Hz)
    };
    EXPECT_EQ(0, memcmp(expected, sid, kSidBytes));
    NoiseParameters back;
    ASSERT_TRUE(SilenceDescriptor::Parse(sid, kSidBytes, &back));
    EXPECT_EQ(60, back.level);
    EXPECT_EQ(65, back.bands[4]);
}

TEST(SilenceDescriptor, ParseRefusesOtherFrames)
{
    uint8_t sid[kSidBytes + 1] = {0x40, 50};
    NoiseParameters p;
    p.level = -5;
    struct Row {
        const char* name;
        int length;
        uint8_t version;
    };
    const Row rows[] = {{"one byte short", kSidBytes - 1, 0x40},
                        {"one byte long", kSidBytes + 1, 0x40},
                        {"version 0", kSidBytes, 0x00},
                        {"version 2", kSidBytes, 0x80}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sid[0] = r.version;
        EXPECT_FALSE(SilenceDescriptor::Parse(sid, r.length, &p));
        EXPECT_EQ(-5, p.level);
    }
    EXPECT_FALSE(SilenceDescriptor::Parse(nullptr, kSidBytes, &p));
}

// Level of a known signal: a full-scale square wave is 0 dBov; white noise
// of rms 32768/1000 is -60 dBov; digital silence is 127.
TEST(SilenceDescriptor, MeasuresTheLevel)
{
    std::vector<int16_t> square(480);
    for (int i = 0; i < 480; ++i) square[i] = (i / 8) % 2 ? -32767 : 32767;
    EXPECT_EQ(0, SilenceDescriptor::Measure(square.data(), 480).level);
    std::vector<int16_t> noise = test::WhiteNoise(480, 32.768);
    EXPECT_NEAR(60, SilenceDescriptor::Measure(noise.data(), 480).level, 1);
    std::vector<int16_t> silence(480, 0);
    NoiseParameters p = SilenceDescriptor::Measure(silence.data(), 480);
    EXPECT_EQ(127, p.level);
    for (int b : p.bands) EXPECT_EQ(127, b);
}

// A tone of 2 kHz lands in band 2 (1455..2182 Hz), and the band powers
// add up to the overall level.
TEST(SilenceDescriptor, BandsFollowTheSpectrum)
{
    std::vector<int16_t> tone(480);
    for (int i = 0; i < 480; ++i) tone[i] = static_cast<int16_t>(lrint(3000 * sin(2 * kPi * 2000 * i / 16000.0)));
    NoiseParameters p = SilenceDescriptor::Measure(tone.data(), 480);
    double total = 0;
    int loudest = 0;
    for (int b = 0; b < NoiseParameters::kBands; ++b) {
        total += pow(10.0, -p.bands[b] / 10.0);
        if (p.bands[b] < p.bands[loudest]) loudest = b;
    }
    EXPECT_EQ(2, loudest);
    EXPECT_NEAR(p.level, -10 * log10(total), 1.0);
    for (int b = 0; b < NoiseParameters::kBands; ++b) {
        if (b < 1 || b > 3) {
            EXPECT_GE(p.bands[b], p.bands[2] + 30) << "band " << b;
        }
    }
}

// The generator reproduces what the descriptor describes: the same level
// and, band by band, the same spectral shape (within a few dB), with the
// descriptor's value reached in well under a second.
TEST(ComfortNoiseGenerator, PlaysNoiseShapedLikeTheDescriptor)
{
    // Low-pass room noise: white noise through a one-pole filter.
    std::vector<int16_t> white = test::WhiteNoise(16000, 2000.0);
    std::vector<int16_t> room(white.size());
    double y = 0;
    for (size_t i = 0; i < white.size(); ++i) {
        y = 0.9 * y + 0.1 * white[i];
        room[i] = static_cast<int16_t>(lrint(y));
    }
    uint8_t sid[kSidBytes];
    ASSERT_EQ(kSidBytes, SilenceDescriptor::Encode(room.data(), kFrameSamples, sid));
    NoiseParameters sent;
    ASSERT_TRUE(SilenceDescriptor::Parse(sid, kSidBytes, &sent));

    ComfortNoiseGenerator generator;
    ASSERT_TRUE(generator.Update(sid, kSidBytes));
    std::vector<int16_t> played(16000);
    // Odd piece sizes: the output does not depend on how it is asked for.
    for (size_t pos = 0; pos < played.size();) {
        int n = static_cast<int>(std::min<size_t>(played.size() - pos, 37 + pos % 300));
        generator.Generate(&played[pos], n);
        pos += n;
    }
    NoiseParameters heard = SilenceDescriptor::Measure(played.data() + 4000, 12000);
    EXPECT_NEAR(sent.level, heard.level, 1);
    for (int b = 0; b < NoiseParameters::kBands; ++b) {
        // Bands far below the total hardly count and are left out.
        if (sent.bands[b] < sent.level + 30) {
            EXPECT_NEAR(sent.bands[b], heard.bands[b], 3) << "band " << b;
        }
    }
    EXPECT_FALSE(generator.Update(sid, kSidBytes - 1));
}

// Before any descriptor, and after Reset, the noise is faint but present:
// a line that sounds alive, not dead.
TEST(ComfortNoiseGenerator, PlaysFaintNoiseWithoutDescriptor)
{
    ComfortNoiseGenerator generator;
    std::vector<int16_t> played(8000);
    generator.Generate(played.data(), 8000);
    NoiseParameters p = SilenceDescriptor::Measure(played.data() + 1600, 6400);
    EXPECT_NEAR(ComfortNoiseGenerator::kDefaultLevel, p.level, 2);

    NoiseParameters loud;
    loud.level = 30;
    for (int& b : loud.bands) b = 40;
    generator.Update(loud);
    generator.Generate(played.data(), 8000);
    EXPECT_LT(SilenceDescriptor::Measure(played.data() + 1600, 6400).level, 45);
    generator.Reset();
    generator.Generate(played.data(), 8000);
    EXPECT_NEAR(ComfortNoiseGenerator::kDefaultLevel, SilenceDescriptor::Measure(played.data(), 8000).level, 2);
}

}  // namespace
}  // namespace media
}  // namespace voe
