#include "dsp/AudioProcessor.h"
#include "codec/MediaFormat.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "SlidingEcho.h"
#include "SpeechLikeSignal.h"

namespace voe {
namespace media {
namespace {

double Energy(const int16_t* x, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

// A synthetic room: the far end's speech leaves the speaker, reaches the
// microphone 40 ms later (device latency and distance) at -6 dB, with two
// weaker reflections at 47 and 61 ms, and mixes with a faint room noise.
class EchoPath {
public:
    EchoPath() : noise_(test::WhiteNoise(kSampleRate * 60, 10.0, 99)) {}

    // Next microphone samples for the speaker samples just played.
    void Capture(const int16_t speaker[], int16_t mic[], int n = kBlockSamples)
    {
        for (int i = 0; i < n; ++i) {
            history_.push_back(speaker[i]);
            size_t now = history_.size() - 1;
            double v = 0;
            for (const Tap& t : kTaps)
                if (now >= static_cast<size_t>(t.delay)) v += t.gain * history_[now - t.delay];
            v += noise_[noisePos_++ % noise_.size()];
            mic[i] = static_cast<int16_t>(lrint(fmax(-32768.0, fmin(32767.0, v))));
        }
    }

private:
    struct Tap {
        int delay;    // samples at 16 kHz
        double gain;
    };
    static constexpr Tap kTaps[] = {{640, 0.5}, {752, -0.2}, {976, 0.1}};
    std::vector<int16_t> history_;
    std::vector<int16_t> noise_;
    size_t noisePos_ = 0;
};
constexpr EchoPath::Tap EchoPath::kTaps[];

struct EchoRow {
    const char* name;
    bool noiseSuppression;
    double minimumErleDb;
    int frameSamples;
};

// gtest prints a parameter it cannot print as its raw bytes, padding and
// all, which valgrind reports as uninitialised reads.
void PrintTo(const EchoRow& row, std::ostream* os) { *os << row.name; }

class EchoCancellation : public ::testing::TestWithParam<EchoRow> {};

// Echo return loss enhancement: the microphone's echo energy over what is
// left of it after processing, measured over 10 s of far-end-only talk
// once the adaptive filter has had 30 s of it to converge (told the true
// 16 kHz rate, speexdsp adapts at half the speed it would assume at 8 kHz;
// after 10 s it is at about 25 dB, after 30 s at about 38 dB).
//
// The canceller must take at least 30 dB off: with the 20-30 dB of
// acoustic loss of a handsfree set the returned echo then lies 50 dB or
// more below the far talker, inaudible under the near room's noise. The
// path here is linear, the case an adaptive filter handles best; 30 dB
// leaves room for its misadjustment, while a broken pairing of playout and
// capture (about 0 dB) or a filter too short for the path fails. The
// preprocessor's residual echo suppression (noise suppression on) must
// bring it to 40 dB. On 30 ms frames the processor pairs each frame with
// the three playout blocks fed before it, as it pairs each 10 ms block with
// one.
TEST_P(EchoCancellation, RemovesTheEchoAfterConvergence)
{
    const EchoRow& row = GetParam();
    AudioProcessor processor(200, row.frameSamples);
    ASSERT_EQ(row.frameSamples, processor.FrameSamples());
    processor.SetEchoCancellation(true);
    processor.SetNoiseSuppression(row.noiseSuppression);
    ASSERT_TRUE(processor.EchoCancellation());

    test::SpeechLikeSignal farEnd(21, 10000);
    EchoPath room;
    double micEnergy = 0, outEnergy = 0;
    const int blocks = 40 * 100;
    const int n = row.frameSamples;
    for (int b = 0; b < blocks; b += n / kBlockSamples) {
        int16_t speaker[kFrameSamples], mic[kFrameSamples];
        farEnd.Fill(speaker, n);
        for (int k = 0; k < n; k += kBlockSamples) processor.FeedPlayout(speaker + k);
        room.Capture(speaker, mic, n);
        double before = Energy(mic, n);
        processor.ProcessCapture(mic);
        if (b >= 30 * 100) {
            micEnergy += before;
            outEnergy += Energy(mic, n);
        }
    }
    double erle = 10 * log10(micEnergy / fmax(outEnergy, 1.0));
    RecordProperty("erle_db", static_cast<int>(lrint(erle)));
    EXPECT_GE(erle, row.minimumErleDb) << "echo return loss enhancement " << erle << " dB";
}

INSTANTIATE_TEST_SUITE_P(Processing, EchoCancellation,
                         ::testing::Values(EchoRow{"CancellerAlone", false, 30.0, kBlockSamples},
                                           EchoRow{"WithResidualSuppression", true, 40.0, kBlockSamples},
                                           EchoRow{"CancellerAloneOn30ms", false, 30.0, kFrameSamples},
                                           EchoRow{"WithResidualSuppressionOn30ms", true, 40.0, kFrameSamples}),
                         [](const ::testing::TestParamInfo<EchoRow>& info) { return info.param.name; });

// A device path longer than the filter's tail, whose delay jumps mid-call
// (a device that padded or dropped audio): the processor finds the delay,
// moves the reference onto the echo and cancels it, and does so again
// after the jump; a delay that slides (the echo path's clock drifts
// against the capture's) is measured and the reference resampled by it.
// ERLE of the canceller alone over 2 s windows, in the engine's order
// (capture, then playout). Without the alignment a 96 ms tail takes
// nothing off an echo at 160 ms; without the drift's resampling a slide of
// one sample per second leaves it at 15-20 dB.
struct JumpRow {
    const char* name;
    int jump;      // samples, at 20 s
    double drift;  // of the delay, samples per second (62.5 ppm per sample/s)
};

void PrintTo(const JumpRow& row, std::ostream* os) { *os << row.name; }

class EchoDelayJump : public ::testing::TestWithParam<JumpRow> {};

TEST_P(EchoDelayJump, IsFoundAndFollowed)
{
    AudioProcessor processor(96);
    processor.SetEchoCancellation(true);
    const JumpRow& row = GetParam();
    const std::vector<double> erle = test::ErlePerWindowOfASlidingEcho(processor, [&row](long n, int b) {
        return n - 2560 - (b >= 2000 ? row.jump : 0) - row.drift * n / kSampleRate;
    });
    const AudioProcessor::EchoStats stats = processor.Echo();
    // Seconds 12-20 before the jump, 28-40 after it.
    for (int w : {6, 7, 8, 9}) EXPECT_GE(erle[w], 25.0) << "window " << w << " before the jump";
    for (int w : {14, 15, 16, 17, 18, 19}) EXPECT_GE(erle[w], 25.0) << "window " << w << " after the jump";
    // With drift the estimate stays where the resampling began.
    if (GetParam().drift == 0) {
        EXPECT_NEAR(2560 + GetParam().jump, stats.delaySamples, 200) << "the estimate";
    }
    EXPECT_NEAR(GetParam().drift * 1e6 / kSampleRate, stats.driftPpm, 10.0) << "the drift";
}

INSTANTIATE_TEST_SUITE_P(AudioProcessor, EchoDelayJump,
                         ::testing::Values(JumpRow{"None", 0, 0}, JumpRow{"PaddedBy20ms", 320, 0},
                                           JumpRow{"DroppedBy30ms", -480, 0}, JumpRow{"Drift62ppm", 0, 1.0},
                                           JumpRow{"Drift188ppmAndAJump", 320, 3.0},
                                           JumpRow{"DriftBack62ppm", 0, -1.0}),
                         [](const ::testing::TestParamInfo<JumpRow>& info) { return info.param.name; });

// Double talk through the room above: the far end speaks throughout, the
// near end in seconds 16-19 and 22-25, once the filter has converged.
// Where both speak the near end comes out as it was said (correlation of
// output and near-end speech 0.9 or more at the lag the preprocessor's
// analysis adds, its level within 2 dB); where the far end speaks alone
// (from second 12, the near end's seconds and half a second after them
// left out) the echo is 28 dB down, also right after double talk (the
// canceller alone: about 25 dB). A suppressor that cuts the near end, or a
// filter that double talk pulled off the path and nothing behind it,
// fails.
class EchoDoubleTalk : public ::testing::TestWithParam<int> {};

TEST_P(EchoDoubleTalk, KeepsTheNearEndAndCutsTheEchoAfterIt)
{
    const int n = GetParam();
    AudioProcessor processor(200, n);
    processor.SetEchoCancellation(true);
    test::SpeechLikeSignal farEnd(21, 9000), nearEnd(57, 9000);
    EchoPath room;
    auto nearAt = [](double s) { return (s >= 16 && s < 19) || (s >= 22 && s < 25); };
    auto afterNear = [](double s) { return (s >= 19 && s < 19.5) || (s >= 25 && s < 25.5); };
    const int total = 28 * kSampleRate;
    std::vector<int16_t> said(total), heard(total);
    double echoIn = 0, echoOut = 0;
    for (int at = 0; at + n <= total; at += n) {
        int16_t speaker[kFrameSamples], mic[kFrameSamples];
        farEnd.Fill(speaker, n);
        nearEnd.Fill(&said[at], n);
        for (int k = 0; k < n; k += kBlockSamples) processor.FeedPlayout(speaker + k);
        room.Capture(speaker, mic, n);
        const double second = double(at) / kSampleRate;
        if (nearAt(second))
            for (int i = 0; i < n; ++i) mic[i] = static_cast<int16_t>(std::max(-32768, std::min(32767, mic[i] + said[at + i])));
        else
            std::fill(&said[at], &said[at] + n, 0);
        const double before = Energy(mic, n);
        processor.ProcessCapture(mic);
        std::copy(mic, mic + n, &heard[at]);
        if (second >= 12 && !nearAt(second) && !afterNear(second)) {
            echoIn += before;
            echoOut += Energy(mic, n);
        }
    }
    double correlation = -1, levelDb = 0;
    for (int lag = 0; lag <= kFrameSamples; ++lag) {
        double ss = 0, hh = 0, sh = 0;
        for (int i = 16 * kSampleRate; i + lag < total; ++i) {
            if (!nearAt(double(i) / kSampleRate)) continue;
            ss += double(said[i]) * said[i];
            hh += double(heard[i + lag]) * heard[i + lag];
            sh += double(said[i]) * heard[i + lag];
        }
        if (sh / sqrt(ss * hh) > correlation) correlation = sh / sqrt(ss * hh), levelDb = 10 * log10(hh / ss);
    }
    const double echoDb = 10 * log10(echoOut / echoIn);
    EXPECT_GE(correlation, 0.9) << "near end in double talk, level " << levelDb << " dB";
    EXPECT_NEAR(levelDb, 0.0, 2.0) << "near end's level in double talk";
    EXPECT_LE(echoDb, -28.0) << "echo where the far end speaks alone";
    std::printf("near end: correlation %.3f, level %.1f dB; far end alone: echo %.1f dB\n", correlation, levelDb, echoDb);
}

INSTANTIATE_TEST_SUITE_P(AudioProcessor, EchoDoubleTalk, ::testing::Values(kBlockSamples, kFrameSamples),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == kBlockSamples ? "On10ms" : "On30ms";
                         });

// Near-end speech passes the canceller: with no far-end signal the output
// keeps the talker's level.
TEST(AudioProcessor, KeepsNearEndSpeech)
{
    AudioProcessor processor;
    processor.SetEchoCancellation(true);
    test::SpeechLikeSignal talker(8, 8000);
    double in = 0, out = 0;
    for (int b = 0; b < 300; ++b) {
        int16_t silence[kBlockSamples] = {};
        int16_t mic[kBlockSamples];
        talker.Fill(mic, kBlockSamples);
        processor.FeedPlayout(silence);
        double e = Energy(mic, kBlockSamples);
        processor.ProcessCapture(mic);
        if (b >= 100) {
            in += e;
            out += Energy(mic, kBlockSamples);
        }
    }
    EXPECT_NEAR(10 * log10(out / in), 0.0, 1.0);
}

// Everything off: the block comes out untouched and counts as speech.
TEST(AudioProcessor, PassesThroughWhenAllIsOff)
{
    AudioProcessor processor;
    test::SpeechLikeSignal talker;
    for (int b = 0; b < 20; ++b) {
        int16_t block[kBlockSamples], copy[kBlockSamples];
        talker.Fill(block, kBlockSamples);
        memcpy(copy, block, sizeof(block));
        processor.FeedPlayout(block);
        processor.ProcessCapture(block);
        ASSERT_EQ(0, memcmp(copy, block, sizeof(block)));
        EXPECT_TRUE(processor.VoiceActive());
    }
}

// Each switch acts on the signal: noise suppression lowers steady noise,
// gain control raises quiet speech; switching off restores the getters'
// state.
TEST(AudioProcessor, SwitchesActOnTheSignal)
{
    {
        AudioProcessor processor;
        processor.SetNoiseSuppression(true);
        std::vector<int16_t> noise = test::WhiteNoise(kSampleRate * 4, 300.0);
        double in = 0, out = 0;
        for (int b = 0; b < 400; ++b) {
            int16_t* block = &noise[b * kBlockSamples];
            double e = Energy(block, kBlockSamples);
            processor.ProcessCapture(block);
            if (b >= 200) {
                in += e;
                out += Energy(block, kBlockSamples);
            }
        }
        EXPECT_GT(10 * log10(in / out), 6.0) << "noise suppression";
    }
    {
        AudioProcessor processor;
        processor.SetGainControl(true);
        test::SpeechLikeSignal quiet(3, 500);
        double in = 0, out = 0;
        for (int b = 0; b < 1000; ++b) {
            int16_t block[kBlockSamples];
            quiet.Fill(block, kBlockSamples);
            double e = Energy(block, kBlockSamples);
            processor.ProcessCapture(block);
            if (b >= 500) {
                in += e;
                out += Energy(block, kBlockSamples);
            }
        }
        EXPECT_GT(10 * log10(out / in), 6.0) << "gain control";
    }
    AudioProcessor processor;
    processor.SetEchoCancellation(true);
    processor.SetNoiseSuppression(true);
    processor.SetGainControl(true);
    processor.SetVoiceDetection(true);
    EXPECT_TRUE(processor.EchoCancellation() && processor.NoiseSuppression() && processor.GainControl() &&
                processor.VoiceDetection());
    processor.SetEchoCancellation(false);
    processor.SetNoiseSuppression(false);
    processor.SetGainControl(false);
    processor.SetVoiceDetection(false);
    EXPECT_FALSE(processor.EchoCancellation() || processor.NoiseSuppression() || processor.GainControl() ||
                 processor.VoiceDetection());
}

// Voice detection tells speech from silence and reports speech whenever it
// is off.
TEST(AudioProcessor, DetectsVoiceActivity)
{
    AudioProcessor processor;
    processor.SetVoiceDetection(true);
    test::SpeechLikeSignal talker(5, 8000);
    // Three seconds of a quiet room (-60 dBov), then speech.
    std::vector<int16_t> room = test::WhiteNoise(300 * kBlockSamples, 32.0, 17);
    int speech = 0, silence = 0;
    for (int b = 0; b < 600; ++b) {
        int16_t block[kBlockSamples];
        if (b < 300) {
            memcpy(block, &room[b * kBlockSamples], sizeof(block));
        } else {
            talker.Fill(block, kBlockSamples);
        }
        double e = Energy(block, kBlockSamples);
        processor.ProcessCapture(block);
        if (b >= 100 && b < 300 && !processor.VoiceActive()) ++silence;
        if (b >= 300 && e > kBlockSamples * 1000.0 * 1000.0 && processor.VoiceActive()) ++speech;
    }
    // A room-noise block taken for speech now and then only costs a
    // speech frame instead of a silence descriptor; nine in ten must be
    // told apart.
    EXPECT_GE(silence, 180) << "room noise taken for speech";
    EXPECT_GT(speech, 50) << "loud speech blocks missed";
    processor.SetVoiceDetection(false);
    EXPECT_TRUE(processor.VoiceActive());
}

}  // namespace
}  // namespace media
}  // namespace voe
