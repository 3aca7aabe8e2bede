// The FIFO level rules the sound system backends share (StreamLevels.h):
// what capture and playout drop, when, and what they keep.
#include <gtest/gtest.h>

#include <vector>

#include "device/StreamLevels.h"

namespace voetest {
namespace {

constexpr size_t kBurst = 3 * voe::kBlockSamples;  // wakes of 30 ms
constexpr size_t kKeep = 320;                       // 20 ms
constexpr size_t kFragment = 160;

// The first wake drops what piled up before the engine read, down to a
// fragment and the margin; one that finds little over the burst reads a
// little silence first instead.
TEST(StreamLevels, CaptureFirstWakeTrimsOrPads) {
    struct Case {
        size_t surplus, drop, pad;
    } cases[] = {
        {4000, 4000 - kKeep - kFragment, 0},
        {kKeep + kFragment, 0, 0},
        {40, 0, voe::CaptureLevels::kSlack - 40},
        {0, 0, voe::CaptureLevels::kSlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surplus);
        voe::CaptureLevels levels;
        EXPECT_EQ(c.drop, levels.Wake(kBurst + c.surplus, kBurst, kKeep, kFragment));
        EXPECT_TRUE(levels.Flowing());
        voe::SampleFifo fifo(4096);
        std::vector<int16_t> ones(1000, 1);
        fifo.Write(ones.data(), ones.size());
        int16_t block[voe::kBlockSamples];
        size_t silent = 0, padded = 0;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(size_t(voe::kBlockSamples), levels.Read(fifo, block));
            for (int16_t s : block) silent += s == 0;
            padded += levels.Padded();
            EXPECT_EQ(0u, levels.PaddedAfter()) << "the first wake's silence comes ahead of the audio";
        }
        EXPECT_EQ(c.pad, silent);
        EXPECT_EQ(c.pad, padded) << "the silence read is reported (the echo canceller moves its reference by it)";
    }
}

// A short read pads the block with silence after what came, and says how
// much, as silence after the audio (which moves the capture from the next
// block on, not the audio in front of it); a whole block pads nothing.
TEST(StreamLevels, CaptureShortReadReportsItsPadding) {
    voe::CaptureLevels levels;
    levels.Wake(kBurst + kKeep + kFragment, kBurst, kKeep, kFragment);
    voe::SampleFifo fifo(4096);
    std::vector<int16_t> ones(voe::kBlockSamples + 100, 1);
    fifo.Write(ones.data(), ones.size());
    int16_t block[voe::kBlockSamples];
    EXPECT_EQ(size_t(voe::kBlockSamples), levels.Read(fifo, block));
    EXPECT_EQ(0u, levels.Padded());
    EXPECT_EQ(100u, levels.Read(fifo, block));
    EXPECT_EQ(size_t(voe::kBlockSamples - 100), levels.Padded());
    EXPECT_EQ(size_t(voe::kBlockSamples - 100), levels.PaddedAfter());
    EXPECT_EQ(1, block[99]);
    EXPECT_EQ(0, block[100]);
    EXPECT_EQ(0, block[voe::kBlockSamples - 1]);
}

// After the first wake, a window of wakes drops the surplus that never
// went below the margin, at its end and not before; wakes that find less
// than a burst (a stream that starts) neither flow nor count.
TEST(StreamLevels, CaptureDropsTheStandingSurplusOncePerWindow) {
    voe::CaptureLevels levels;
    EXPECT_EQ(0u, levels.Wake(kBurst - 1, kBurst, kKeep, kFragment));
    EXPECT_FALSE(levels.Flowing());
    levels.Wake(kBurst + kKeep, kBurst, kKeep, kFragment);
    for (unsigned i = 1; i < voe::CaptureLevels::kWindow; ++i) {
        // The lowest is 100 over the margin; a short wake does not count.
        EXPECT_EQ(0u, levels.Wake(kBurst + kKeep + (i == 7 ? 100 : 900), kBurst, kKeep, kFragment)) << i;
        EXPECT_EQ(0u, levels.Wake(kBurst / 2, kBurst, kKeep, kFragment));
    }
    EXPECT_EQ(100u, levels.Wake(kBurst + kKeep + 600, kBurst, kKeep, kFragment));
    // A window that went down to the margin drops nothing.
    for (unsigned i = 1; i < voe::CaptureLevels::kWindow; ++i)
        levels.Wake(kBurst + kKeep + 500, kBurst, kKeep, kFragment);
    EXPECT_EQ(0u, levels.Wake(kBurst + kKeep, kBurst, kKeep, kFragment));
}

// Playout: a queue that always held more than the burst and what is kept
// loses the excess at the window's end; a restart (the device ran out)
// begins a new window; more than two bursts and the margin drop to one.
TEST(StreamLevels, PlayoutDropsAStandingQueueAndAnExcess) {
    voe::PlayoutLevels levels;
    for (unsigned i = 1; i < voe::CaptureLevels::kWindow; ++i)
        EXPECT_EQ(0u, levels.Burst(kBurst + kKeep + 320, kBurst, kKeep));
    EXPECT_EQ(320u, levels.Burst(kBurst + kKeep + 400, kBurst, kKeep));
    for (unsigned i = 1; i < voe::CaptureLevels::kWindow; ++i) levels.Burst(kBurst + kKeep + 320, kBurst, kKeep);
    levels.Restart();
    EXPECT_EQ(0u, levels.Burst(kBurst + kKeep + 320, kBurst, kKeep)) << "the window began again";

    EXPECT_EQ(0u, voe::PlayoutExcess(2 * kBurst + kKeep, kBurst, kKeep));
    EXPECT_EQ(kBurst + kKeep + 1, voe::PlayoutExcess(2 * kBurst + kKeep + 1, kBurst, kKeep));
}

// The device is told at the wake's last write; a writer that never says
// when its wake begins signals every block.
TEST(StreamLevels, TheWakesLastWriteCompletesTheBurst) {
    voe::WakeWrites writes;
    EXPECT_TRUE(writes.Written());
    writes.Wake(3);
    EXPECT_FALSE(writes.Written());
    EXPECT_FALSE(writes.Written());
    EXPECT_TRUE(writes.Written());
    EXPECT_TRUE(writes.Written());
}

}  // namespace
}  // namespace voetest
