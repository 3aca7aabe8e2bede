// The echo delay estimator on synthetic signals: speech-like reference, the
// capture the same signal later (scaled, with room noise), no real time.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "SpeechLikeSignal.h"
#include "dsp/EchoDelayEstimator.h"

namespace voe {
namespace dsp {
namespace {

// Feeds seconds of a far end whose echo returns `delay` samples later at
// a quarter of its level, with noise and optionally a near talker; in
// blocks of 160 as the engine does.
class Path {
public:
    explicit Path(int delay) : delay_(delay) {}
    void SetDelay(int delay) { delay_ = delay; }
    void Run(EchoDelayEstimator& e, double seconds, bool nearTalk = false) {
        for (int b = 0; b < seconds * 100; ++b) {
            int16_t ref[160], cap[160];
            farEnd_.Fill(ref, 160);
            for (int i = 0; i < 160; ++i) history_.push_back(ref[i]);
            while (history_.size() > 20000) history_.pop_front();
            int16_t near[160] = {};
            if (nearTalk) nearEnd_.Fill(near, 160);
            for (int i = 0; i < 160; ++i) {
                const long at = long(history_.size()) - 160 + i - delay_;
                const double echo = at >= 0 ? 0.25 * history_[at] : 0;
                cap[i] = static_cast<int16_t>(std::lround(echo + near[i] + noise_(random_)));
            }
            e.Feed(ref, cap, 160);
        }
    }

private:
    int delay_;
    media::test::SpeechLikeSignal farEnd_{21, 9000}, nearEnd_{57, 9000};
    std::deque<int16_t> history_;
    std::mt19937 random_{5};
    std::normal_distribution<double> noise_{0.0, 30.0};
};

struct DelayRow {
    const char* name;
    int delay;  // samples
};

class FindsTheDelay : public ::testing::TestWithParam<DelayRow> {};

// Within 8 ms of the true delay (the lead the processor gives the filter) after 3 s of far-end speech, across the
// range a device path spans (a frame of 4 ms, a loopback of 100 ms and
// more, near the longest lag).
TEST_P(FindsTheDelay, OfAnEchoWithinItsRange) {
    EchoDelayEstimator e;
    Path path(GetParam().delay);
    path.Run(e, 3.0);
    EXPECT_NEAR(GetParam().delay, e.DelaySamples(), 128) << "confidence " << e.Confidence();
    EXPECT_GT(e.Confidence(), EchoDelayEstimator::kMinConfidence);
}

INSTANTIATE_TEST_SUITE_P(EchoDelayEstimator, FindsTheDelay,
                         ::testing::Values(DelayRow{"None", 0}, DelayRow{"Subframe", 37}, DelayRow{"Loopback50", 1950},
                                           DelayRow{"Loopback100", 2730}, DelayRow{"NearTheLongest", 7600}),
                         [](const ::testing::TestParamInfo<DelayRow>& info) { return info.param.name; });

TEST(EchoDelayEstimator, UnknownBeforeTheFarEndSpeaks) {
    EchoDelayEstimator e;
    std::vector<int16_t> silence(16000, 0), noise(16000);
    std::mt19937 random(3);
    std::normal_distribution<double> n(0.0, 30.0);
    for (int16_t& s : noise) s = static_cast<int16_t>(std::lround(n(random)));
    for (int i = 0; i < 3; ++i) e.Feed(silence.data(), noise.data(), 16000);
    EXPECT_EQ(-1, e.DelaySamples());
}

// A path whose delay jumps (a device that dropped or padded audio) is
// followed once most of the history holds it (2 s); near-end speech over the far end does not
// move the estimate away.
TEST(EchoDelayEstimator, FollowsAJumpAndHoldsThroughDoubleTalk) {
    EchoDelayEstimator e;
    Path path(1200);
    path.Run(e, 3.0);
    ASSERT_NEAR(1200, e.DelaySamples(), 128);
    path.SetDelay(1650);
    path.Run(e, 2.0);
    EXPECT_NEAR(1650, e.DelaySamples(), 128) << "after the jump";
    path.Run(e, 3.0, true);
    EXPECT_NEAR(1650, e.DelaySamples(), 128) << "through double talk";
}

}  // namespace
}  // namespace dsp
}  // namespace voe
