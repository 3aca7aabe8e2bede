// The captured-audio tap: which blocks it keeps, the 100-frame limit, the
// busy flag, and the level measurement that empties it.
#include <atomic>
#include <thread>

#include "unit/engine/EngineFixture.h"

namespace {

class TapProbe : public CKovoWebRtc_media_process {
public:
    using CKovoWebRtc_media_process::busy_;
    using CKovoWebRtc_media_process::storeLock_;
};

class TapTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.mainChannel = 3;
        ASSERT_EQ(tap.SetEngine(&engine), RTV_OK);
    }

    static void Feed(CKovoWebRtc_media_process& into, int channel, int16_t* samples, int length) {
        into.Process(channel, webrtc::kRecordingPerChannel, samples, length, 16000, false);
    }

    // A block whose samples count up from `first`, so frames can be told apart.
    static std::vector<int16_t> Block(int16_t first, int length = CKovoWebRtc_media_process::kFrameSamples) {
        std::vector<int16_t> block(length);
        for (int i = 0; i < length; ++i) block[i] = static_cast<int16_t>(first + i);
        return block;
    }

    static bool FrameHolds(const CKovoWebRtc_media_process& from, int index, const std::vector<int16_t>& block) {
        return memcmp(from.Frame(index), block.data(), CKovoWebRtc_media_process::kFrameBytes) == 0;
    }

    EngineProbe engine;  // unbound: the tap reads only its main channel
    TapProbe tap;
};

TEST_F(TapTest, KeepsBlocksOfTheMainChannelInOrderWhateverTheFormatFlags) {
    std::vector<int16_t> first = Block(-100), second = Block(1000);
    Feed(tap, 3, first.data(), 160);
    tap.Process(3, webrtc::kPlaybackPerChannel, second.data(), 160, 48000, true);
    ASSERT_EQ(tap.GetFrameCount(), 2);
    EXPECT_TRUE(FrameHolds(tap, 0, first));
    EXPECT_TRUE(FrameHolds(tap, 1, second));
}

TEST_F(TapTest, IgnoresEverythingButA160SampleBlockOfTheMainChannel) {
    struct Row {
        const char* name;
        int channel;
        int length;
        bool nullAudio;
    };
    const Row rows[] = {
        {"80 samples", 3, 80, false},
        {"320 samples", 3, 320, false},
        {"0 samples", 3, 0, false},
        {"negative length", 3, -160, false},
        {"null audio", 3, 160, true},
        {"another channel", 4, 160, false},
    };
    std::vector<int16_t> block = Block(5, 320);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Feed(tap, row.channel, row.nullAudio ? nullptr : block.data(), row.length);
        EXPECT_EQ(tap.GetFrameCount(), 0);
    }
}

TEST_F(TapTest, FollowsTheMainChannelOfItsEngine) {
    std::vector<int16_t> block = Block(0);
    engine.mainChannel = -1;
    Feed(tap, 3, block.data(), 160);
    EXPECT_EQ(tap.GetFrameCount(), 0);
    engine.mainChannel = 4;
    Feed(tap, 4, block.data(), 160);
    EXPECT_EQ(tap.GetFrameCount(), 1);
}

TEST_F(TapTest, StoresNothingBeforeAnEngineIsAttached) {
    CKovoWebRtc_media_process unattached;
    std::vector<int16_t> block = Block(0);
    Feed(unattached, 0, block.data(), 160);
    EXPECT_EQ(unattached.GetFrameCount(), 0);
}

TEST_F(TapTest, SetEngineRefusesNull) {
    EXPECT_EQ(tap.SetEngine(nullptr), RTV_ERR_FAILED);
    EXPECT_EQ(tap.GetEngine(), &engine);
    EngineProbe other;
    EXPECT_EQ(tap.SetEngine(&other), RTV_OK);
    EXPECT_EQ(tap.GetEngine(), &other);
}

// A full store drops new blocks instead of wrapping or overwriting.
TEST_F(TapTest, The101stBlockIsDroppedUntilAReset) {
    std::vector<std::vector<int16_t>> blocks;
    for (int i = 0; i < 101; ++i) blocks.push_back(Block(static_cast<int16_t>(i * 7)));
    for (auto& block : blocks) Feed(tap, 3, block.data(), 160);
    EXPECT_EQ(tap.GetFrameCount(), 100);
    EXPECT_TRUE(FrameHolds(tap, 0, blocks[0]));
    EXPECT_TRUE(FrameHolds(tap, 99, blocks[99]));

    tap.ResetFrames();
    EXPECT_EQ(tap.GetFrameCount(), 0);
    Feed(tap, 3, blocks[100].data(), 160);
    EXPECT_EQ(tap.GetFrameCount(), 1);
    EXPECT_TRUE(FrameHolds(tap, 0, blocks[100]));
}

// A second Process while one is storing returns at once and leaves the
// flag to the running call. The running call is held inside by the store
// lock, which this thread takes first.
TEST_F(TapTest, AnOverlappingCallReturnsAtOnce) {
    std::vector<int16_t> running = Block(10), overlapping = Block(500);
    std::thread capture;
    {
        CCriticalSectionScope store(tap.storeLock_);
        capture = std::thread([&] { Feed(tap, 3, running.data(), 160); });
        while (tap.busy_.load() == 0) std::this_thread::yield();
        Feed(tap, 3, overlapping.data(), 160);
        EXPECT_EQ(tap.busy_.load(), 1);
        EXPECT_EQ(tap.GetFrameCount(), 0);
    }
    capture.join();
    EXPECT_EQ(tap.busy_.load(), 0);
    ASSERT_EQ(tap.GetFrameCount(), 1);
    EXPECT_TRUE(FrameHolds(tap, 0, running));
}

// The level of everything stored, measured as one stream, then an empty
// store. 160 samples of 8192: sqrt(160 * 8192^2 mod 2^32) / 20 = 2317.
TEST_F(TapTest, MeasureAndResetGivesTheLevelOfTheStoredFramesAndEmpties) {
    std::vector<int16_t> loud(160, 8192);
    Feed(tap, 3, loud.data(), 160);
    EXPECT_EQ(tap.MeasureAndReset(), 2317);
    EXPECT_EQ(tap.GetFrameCount(), 0);
    EXPECT_EQ(tap.MeasureAndReset(), 0);  // empty store

    std::vector<int16_t> quiet(160, 0);
    Feed(tap, 3, loud.data(), 160);
    Feed(tap, 3, quiet.data(), 160);
    // Both frames are measured; the silent one adds nothing to the sum.
    EXPECT_EQ(tap.MeasureAndReset(), 2317);
}

}  // namespace
