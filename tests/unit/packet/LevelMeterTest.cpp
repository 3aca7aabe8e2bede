#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <vector>

#include "engine/CKovoWebRtcEngine.h"

namespace {

struct LevelRow {
    const char* name;
    int samples;
    int value;
    unsigned short level;
};

// The pair level travels to the peer in the extension word, so these are
// exact: the sum of squares wraps in 32 bits and is read unsigned.
TEST(LevelMeterTest, SixteenBitLevelsMatchTheWrappedSumOfSquares)
{
    const LevelRow rows[] = {
        {"one frame of 1000", 160, 1000, 632},
        {"three frames of 1000", 480, 1000, 1095},
        {"below 400 in all", 160, 1, 0},
        {"sum wraps to 2^31", 160, 8192, 2317},
        {"sum wraps to 0", 160, -32768, 0},
        {"sum above 2^31, read unsigned", 160, 3664, 2317},
        {"160 of 32767", 160, 32767, 3272},
        {"a hundred frames of -20000", 16000, -20000, 1116},
        {"odd count, not a multiple of the lanes", 167, 1000, 646},
    };
    for (const LevelRow& row : rows) {
        const std::vector<int16_t> samples(static_cast<size_t>(row.samples),
                                           static_cast<int16_t>(row.value));
        EXPECT_EQ(row.level, CKovoWebRtcEngine::ComputeLevel(
                                 samples.data(), static_cast<unsigned>(row.samples * 2), 16))
            << row.name;
    }
}

TEST(LevelMeterTest, HighestLevelIsReachedAtAnAllOnesSum)
{
    // 65535 squares of 1 and 65535 of 256: 65535 x (1 + 65536) = 2^32 - 1.
    std::vector<int16_t> samples(65535u * 2u, 1);
    for (size_t i = 65535; i < samples.size(); ++i) {
        samples[i] = 256;
    }
    EXPECT_EQ(3276, CKovoWebRtcEngine::ComputeLevel(samples.data(),
                                                    static_cast<unsigned>(samples.size() * 2), 16));
}

TEST(LevelMeterTest, DegenerateInputsAndEightBitSamples)
{
    const std::vector<int16_t> loud(160, 8000);
    const std::vector<int8_t> eightBit(400, -100);  // S = 4000000
    struct Row {
        const char* name;
        const void* samples;
        unsigned bytes;
        unsigned char bits;
        unsigned short level;
    };
    const Row rows[] = {
        {"null", nullptr, 320, 16, 0},
        {"no bytes", loud.data(), 0, 16, 0},
        {"one byte at 16 bits", loud.data(), 1, 16, 0},
        {"12 bits", loud.data(), 320, 12, 0},
        {"8-bit samples", eightBit.data(), 400, 8, 100},
        {"odd last byte ignored", loud.data(), 3, 16, 400},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.level, CKovoWebRtcEngine::ComputeLevel(row.samples, row.bytes, row.bits))
            << row.name;
    }
}

// Samples at an odd address, as a caller may hand them (a ramp with
// S = 3292477040, so the level is 2869).
TEST(LevelMeterTest, UnalignedSamplesAreReadAsTheyLie)
{
    std::vector<uint8_t> bytes(2 * 160 + 1, 0);
    for (int i = 0; i < 160; ++i) {
        const int16_t value = static_cast<int16_t>(i * 97 - 7000);
        memcpy(&bytes[1 + 2 * i], &value, 2);
    }
    EXPECT_EQ(2869, CKovoWebRtcEngine::ComputeLevel(&bytes[1], 320, 16));
}

}  // namespace
