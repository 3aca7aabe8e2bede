// The double-talk detector and the residual echo suppressor on synthetic
// calls: a far end played through a fixed echo path (half its level,
// 40 samples late), a canceller that took most of it off but not all (its
// estimate a little off in level and place), and a near-end talker. Each
// row says who speaks; the detector must tell it in the blocks where
// those who speak are active, and the suppressor must cut the residual
// where only the far end speaks and keep the near end.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "SpeechLikeSignal.h"
#include "dsp/DoubleTalkDetector.h"
#include "dsp/ResidualEchoSuppressor.h"

namespace voe {
namespace dsp {
namespace {

constexpr int kBlock = DoubleTalkDetector::kBlockSamples;
constexpr int kBlocks = 600;
constexpr int kSettleBlocks = 30;
// A block where a talker's own signal is above -40 dBFS counts as theirs.
constexpr double kTalking = 32768.0 * 32768.0 * 1e-4;

double Ms(const int16_t* x, int n = kBlock)
{
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e / n;
}

struct Call {
    // Per sample: the reference, the near talker alone, the capture, the
    // canceller's output, the residual echo in it and the reference at the
    // echo's delay.
    std::vector<int16_t> reference, near, capture, output, residual, atEcho;
};

// lost: a canceller that lost the path (its estimate is nothing).
Call MakeCall(bool far, bool nearEnd, bool lost = false)
{
    Call c;
    const int n = kBlocks * kBlock;
    c.reference.assign(n, 0);
    c.near.assign(n, 0);
    if (far) c.reference = media::test::SpeechLikeSignal(21, 9000).Take(n);
    if (nearEnd) c.near = media::test::SpeechLikeSignal(57, 9000).Take(n);
    auto ref = [&](int i) { return i >= 0 ? double(c.reference[i]) : 0.0; };
    c.capture.resize(n);
    c.output.resize(n);
    c.residual.resize(n);
    c.atEcho.resize(n);
    for (int i = 0; i < n; ++i) {
        const double echo = 0.5 * ref(i - 40);
        const double estimate = lost ? 0.0 : 0.45 * ref(i - 40) + 0.03 * ref(i - 43);
        c.atEcho[i] = static_cast<int16_t>(ref(i - 40));
        c.capture[i] = static_cast<int16_t>(lrint(echo + c.near[i]));
        c.residual[i] = static_cast<int16_t>(lrint(echo - estimate));
        c.output[i] = static_cast<int16_t>(lrint(c.capture[i] - estimate));
    }
    return c;
}

struct TalkRow {
    const char* name;
    bool far, nearEnd;
    DoubleTalkDetector::Talk expected;
};

class DoubleTalkRows : public ::testing::TestWithParam<TalkRow> {};

TEST_P(DoubleTalkRows, TellsWhoSpeaks)
{
    const TalkRow& row = GetParam();
    const Call c = MakeCall(row.far, row.nearEnd);
    DoubleTalkDetector detector;
    int active = 0, right = 0, wrongSide = 0;
    for (int b = 0; b < kBlocks; ++b) {
        const int at = b * kBlock;
        detector.Update(&c.capture[at], &c.output[at], &c.reference[at]);
        if (b < kSettleBlocks) continue;
        const DoubleTalkDetector::Talk talk = detector.State();
        // A side that is silent throughout is never reported.
        const bool farSaid = talk == DoubleTalkDetector::kFarOnly || talk == DoubleTalkDetector::kBoth;
        const bool nearSaid = talk == DoubleTalkDetector::kNearOnly || talk == DoubleTalkDetector::kBoth;
        if ((farSaid && !row.far) || (nearSaid && !row.nearEnd)) ++wrongSide;
        const bool farTalks = Ms(&c.reference[at]) > kTalking;
        const bool nearTalks = Ms(&c.near[at]) > kTalking;
        if (farTalks == row.far && nearTalks == row.nearEnd) {
            ++active;
            if (talk == row.expected) ++right;
        }
    }
    ASSERT_GT(active, 50) << "the signals leave too few blocks to judge";
    EXPECT_EQ(0, wrongSide) << row.name << ": blocks that named a silent side";
    EXPECT_GE(right, active * 0.85) << row.name << ": " << right << " of " << active << " blocks told right";
}

INSTANTIATE_TEST_SUITE_P(Talk, DoubleTalkRows,
                         ::testing::Values(TalkRow{"far end only", true, false, DoubleTalkDetector::kFarOnly},
                                           TalkRow{"near end only", false, true, DoubleTalkDetector::kNearOnly},
                                           TalkRow{"both", true, true, DoubleTalkDetector::kBoth}),
                         [](const ::testing::TestParamInfo<TalkRow>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) ch = ch == ' ' ? '_' : ch;
                             return name;
                         });

// The suppressor: the residual echo alone is cut by 15 dB or more; the
// near end alone comes out untouched; in double talk the near end keeps
// its level (within 1.5 dB where it speaks). The same for a canceller that
// lost the path, told the reference at the echo's delay (the near end
// then shares its blocks with the whole echo, at about its level).
TEST(ResidualEchoSuppressor, CutsTheEchoAndKeepsTheNearEnd)
{
    struct Figures {
        double echoIn = 0, echoOut = 0;  // blocks where only the far end talks
        double nearIn = 0, nearOut = 0;  // blocks where the near end talks
        bool untouched = true;
    };
    auto run = [](bool far, bool nearEnd, bool lost = false) {
        Call c = MakeCall(far, nearEnd, lost);
        ResidualEchoSuppressor suppressor;
        Figures f;
        for (int b = 0; b < kBlocks; ++b) {
            const int at = b * kBlock;
            std::vector<int16_t> out(c.output.begin() + at, c.output.begin() + at + kBlock);
            suppressor.Process(&c.capture[at], &c.reference[at], out.data(), lost ? &c.atEcho[at] : nullptr);
            for (int i = 0; i < kBlock; ++i) f.untouched = f.untouched && out[i] == c.output[at + i];
            if (b < kSettleBlocks) continue;
            const bool farTalks = Ms(&c.reference[at]) > kTalking;
            const bool nearTalks = Ms(&c.near[at]) > kTalking;
            if (nearTalks) {
                f.nearIn += Ms(&c.output[at]);
                f.nearOut += Ms(out.data());
            } else if (farTalks) {
                f.echoIn += Ms(&c.output[at]);
                f.echoOut += Ms(out.data());
            }
        }
        return f;
    };
    const Figures farOnly = run(true, false);
    EXPECT_LE(10 * log10(farOnly.echoOut / farOnly.echoIn), -15.0) << "residual echo with the far end alone";
    const Figures nearOnly = run(false, true);
    EXPECT_TRUE(nearOnly.untouched) << "near end alone, no far signal";
    const Figures both = run(true, true);
    EXPECT_NEAR(10 * log10(both.nearOut / both.nearIn), 0.0, 1.5) << "near end in double talk";
    // A filter that lost the path: the reference at the echo's delay shows
    // the echo its estimate does not hold.
    const Figures lost = run(true, false, true);
    EXPECT_LE(10 * log10(lost.echoOut / lost.echoIn), -15.0) << "echo the filter lost, far end alone";
    const Figures lostBoth = run(true, true, true);
    EXPECT_NEAR(10 * log10(lostBoth.nearOut / lostBoth.nearIn), 0.0, 3.0) << "near end over the echo the filter lost";
}

// Uniform noise in -0.5 .. 0.5, the same for a seed on every machine.
double Uniform(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1 << 24) - 0.5;
}

// The suppressor run block by block over whole signals, told the
// reference at the echo's delay; its output.
std::vector<int16_t> Suppressed(const std::vector<int16_t>& capture, const std::vector<int16_t>& reference,
                                const std::vector<int16_t>& output, const std::vector<int16_t>& atEcho)
{
    ResidualEchoSuppressor suppressor;
    std::vector<int16_t> out = output;
    for (size_t at = 0; at + kBlock <= out.size(); at += kBlock)
        suppressor.Process(&capture[at], &reference[at], &out[at], &atEcho[at]);
    return out;
}

// A canceller that double talk pulled off its taps: for the first third
// of the call it takes the echo down by 20 dB; then its taps are off by a
// filter as long as the tail (the far end through 40 ms of random taps,
// 8 dB under the echo), which neither its estimate nor the reference at
// the echo's delay explains over a short window. Its residual must still
// be cut where the far end speaks alone, and a near end that joins in the
// last third must still pass.
TEST(ResidualEchoSuppressor, CutsTheResidualOfAFilterPulledOffItsTaps)
{
    const int n = kBlocks * kBlock, third = n / 3;
    const std::vector<int16_t> reference = media::test::SpeechLikeSignal(21, 9000).Take(n);
    std::vector<int16_t> nearTalk = media::test::SpeechLikeSignal(57, 9000).Take(n);
    std::fill(nearTalk.begin(), nearTalk.begin() + 2 * third, 0);
    std::vector<double> taps(640);
    uint32_t seed = 7;
    double sum = 0;
    for (double& t : taps) {
        t = Uniform(seed);
        sum += t * t;
    }
    for (double& t : taps) t *= 0.5 * pow(10.0, -8.0 / 20) / sqrt(sum);
    auto ref = [&](int i) { return i >= 0 ? double(reference[i]) : 0.0; };
    std::vector<int16_t> capture(n), output(n), atEcho(n);
    for (int i = 0; i < n; ++i) {
        double residual = 0.05 * ref(i - 40);
        if (i >= third) {
            residual = 0;
            for (size_t k = 0; k < taps.size(); ++k) residual += taps[k] * ref(i - 40 - int(k));
        }
        atEcho[i] = reference[i >= 40 ? i - 40 : 0];
        capture[i] = static_cast<int16_t>(lrint(0.5 * ref(i - 40) + nearTalk[i]));
        output[i] = static_cast<int16_t>(lrint(residual + nearTalk[i]));
    }
    const std::vector<int16_t> out = Suppressed(capture, reference, output, atEcho);
    double echoIn = 0, echoOut = 0, nearIn = 0, nearOut = 0;
    for (int at = third + kSettleBlocks * kBlock; at + kBlock <= n; at += kBlock) {
        if (Ms(&nearTalk[at]) > kTalking) {
            nearIn += Ms(&output[at]);
            nearOut += Ms(&out[at]);
        } else if (at < 2 * third && Ms(&reference[at]) > kTalking) {
            echoIn += Ms(&output[at]);
            echoOut += Ms(&out[at]);
        }
    }
    EXPECT_LE(10 * log10(echoOut / echoIn), -15.0) << "residual of the pulled-off filter, far end alone";
    EXPECT_NEAR(10 * log10(nearOut / nearIn), 0.0, 3.0) << "near end over that residual";
}

// The echo goes away mid-call (a headset took the speaker's place): for
// the first third the canceller takes it down by 20 dB, then the capture
// holds only the room's noise (-60 dBFS), and in the last third a near end
// 6 dB under the echo's former level that speaks over the far end must pass
// whole (within 0.5 dB), not be cut as if the echo learnt before were
// still there.
TEST(ResidualEchoSuppressor, KeepsTheNearEndOnceTheEchoIsGone)
{
    const int n = kBlocks * kBlock, third = n / 3;
    const std::vector<int16_t> reference = media::test::SpeechLikeSignal(21, 9000).Take(n);
    std::vector<int16_t> nearTalk = media::test::SpeechLikeSignal(57, 2250).Take(n);
    std::fill(nearTalk.begin(), nearTalk.begin() + 2 * third, 0);
    std::vector<int16_t> capture(n), output(n), atEcho(n);
    uint32_t seed = 3;
    for (int i = 0; i < n; ++i) {
        const double noise = 60.0 * Uniform(seed);
        const double echo = i < third && i >= 40 ? 0.5 * reference[i - 40] : 0.0;
        const double estimate = i < third ? 0.9 * echo : 0.0;
        atEcho[i] = reference[i >= 40 ? i - 40 : 0];
        capture[i] = static_cast<int16_t>(lrint(echo + noise + nearTalk[i]));
        output[i] = static_cast<int16_t>(lrint(capture[i] - estimate));
    }
    const std::vector<int16_t> out = Suppressed(capture, reference, output, atEcho);
    double nearIn = 0, nearOut = 0;
    for (int at = 0; at + kBlock <= n; at += kBlock)
        if (Ms(&nearTalk[at]) > kTalking) {
            nearIn += Ms(&output[at]);
            nearOut += Ms(&out[at]);
        }
    EXPECT_NEAR(10 * log10(nearOut / nearIn), 0.0, 0.5) << "near end over a far end whose echo is gone";
}

}  // namespace
}  // namespace dsp
}  // namespace voe
