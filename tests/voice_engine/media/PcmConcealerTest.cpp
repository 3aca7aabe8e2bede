#include "codec/PcmConcealer.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "SpeechLikeSignal.h"

namespace voe {
namespace media {
namespace {

// A voiced sound: 125 Hz (a period of 128 samples at 16 kHz) and its
// harmonics up to 2 kHz, falling off.
std::vector<int16_t> Voiced(int n)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) {
        double x = 0;
        for (int h = 1; h <= 16; ++h) x += sin(2 * M_PI * 125.0 * h * i / 16000 + h) / h;
        v[i] = static_cast<int16_t>(lrint(3000 * x));
    }
    return v;
}

int LargestStep(const int16_t* x, int n)
{
    int step = 0;
    for (int i = 1; i < n; ++i) step = std::max(step, abs(x[i] - x[i - 1]));
    return step;
}

// A lost pair in a voiced sound: the period is found, the first 10 ms go on
// as the sound did, the gap fades to silence by its end, and neither edge
// steps further than the sound does from sample to sample.
TEST(PcmConcealer, ContinuesThePitchAndFadesOverALostPair)
{
    const std::vector<int16_t> sound = Voiced(16000);
    const int speechStep = LargestStep(sound.data(), 4000);
    PcmConcealer concealer;
    std::vector<int16_t> played(sound.begin(), sound.begin() + 4800);
    for (int at = 0; at < 4800; at += 480) concealer.Played(&played[at], 480);

    std::vector<int16_t> gap(960);
    concealer.Conceal(gap.data(), 480);
    concealer.Conceal(gap.data() + 480, 480);
    EXPECT_EQ(128, concealer.Period());
    EXPECT_LE(abs(gap[0] - played.back()), speechStep) << "the gap's start clicks";
    double error = 0, energy = 0;
    for (int i = 0; i < 160; ++i) {
        error += (double(gap[i]) - sound[4800 + i]) * (double(gap[i]) - sound[4800 + i]);
        energy += double(sound[4800 + i]) * sound[4800 + i];
    }
    EXPECT_LT(error, energy * 0.01) << "the first 10 ms do not continue the sound";
    EXPECT_LT(test::Rms(&gap[800], 160), test::Rms(&sound[4800], 160) * 0.25) << "no fade by the gap's end";
    int16_t later[480];
    concealer.Conceal(later, 480);
    EXPECT_EQ(0.0, test::Rms(later, 480)) << "silence after 60 ms";

    // The sound comes back (90 ms on): it fades in from the concealment.
    std::vector<int16_t> back(sound.begin() + 4800 + 1440, sound.begin() + 4800 + 1920);
    concealer.Played(back.data(), 480);
    EXPECT_LE(abs(back[0] - later[479]), speechStep) << "the return clicks";
    EXPECT_EQ(sound[4800 + 1440 + 200], back[200]) << "after the cross-fade the sound is as it came";
}

// In speech, a lost pair's edges never step further than the speech does
// from sample to sample, wherever the gap falls; a gap before anything was
// played is silence.
TEST(PcmConcealer, NoClickAtEitherEdgeOfAGap)
{
    const std::vector<int16_t> speech = test::SpeechLikeSignal(9, 9000).Take(16000 * 6);
    const int speechStep = LargestStep(speech.data(), static_cast<int>(speech.size()));
    for (int gapAt = 4800; gapAt + 1920 < static_cast<int>(speech.size()); gapAt += 2400 + 480) {
        SCOPED_TRACE(gapAt);
        PcmConcealer concealer;
        std::vector<int16_t> out(speech.begin(), speech.begin() + gapAt);
        for (int at = 0; at < gapAt; at += 480) concealer.Played(&out[at], 480);
        std::vector<int16_t> gap(960), back(speech.begin() + gapAt + 960, speech.begin() + gapAt + 1440);
        concealer.Conceal(gap.data(), 960);
        concealer.Played(back.data(), 480);
        EXPECT_LE(abs(gap[0] - out.back()), speechStep);
        EXPECT_LE(abs(back[0] - gap.back()), speechStep);
    }
    PcmConcealer fresh;
    int16_t gap[480];
    fresh.Conceal(gap, 480);
    EXPECT_EQ(0.0, test::Rms(gap, 480));
}

}  // namespace
}  // namespace media
}  // namespace voe
