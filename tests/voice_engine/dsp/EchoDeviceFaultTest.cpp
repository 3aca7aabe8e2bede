// The echo canceller across the devices' timing faults, in a synthetic
// room (an echo at 160 ms, linear, no noise): a speaker that ran dry and
// played silence the reference does not hold, or dropped audio unplayed; a
// microphone that padded a short read or dropped audio that piled up.
// Each moves the echo under the filter by the fault's length at 20 s.
//
// Counted (the device tells the processor what it did): the reference is
// moved by exactly that and the filter keeps its taps, so the echo stays
// down in the very window of the fault. Not counted (a sound server's
// silence, which no client counts): the fine delay finds the jump within
// a fraction of a second and the alignment follows it to the sample, so
// the filter does not have to learn the echo again. Before, the echo came
// back at 0 to -10 dB for seconds after each fault. A counted capture
// fault would cost the filter a moment (speexdsp's copy of the reference
// is out of line with the capture until it passes: 14-24 dB in the
// fault's window, a pad the device counts with the block after it 14-19
// dB); the capture is given to the filter as the echo it expects over the
// pad and until its copy has passed, and muted there: 29-49 dB.
// A playout fault counted 10 samples off (a sound server's silence as the
// speaker measured it): the echo's place is read again as soon as it is
// in the capture and the alignment moved, 18-21 dB in the window and 45
// after; when two readings 100 ms apart had to find it, 2 dB in the window
// (the filter reset as diverged) and 23 after.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <ostream>
#include <vector>

#include "SlidingEcho.h"
#include "SpeechLikeSignal.h"
#include "codec/MediaFormat.h"
#include "dsp/AudioProcessor.h"

namespace voe {
namespace media {
namespace {

double Energy(const int16_t* x, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

struct FaultRow {
    const char* name;
    enum Side { kPlayout, kCapture } side;
    int samples;  // positive: silence put in (padded), negative: dropped
    bool counted;
    double faultWindowDb;  // ERLE in the 2 s window of the fault at least
    double nextWindowDb;   // and in the one after it
    int countedOffBy = 0;  // what the device counted less what it did
    // A capture pad the device counts only with the block after it (a
    // short read's padding follows the audio it read): the silence ends
    // where that block starts.
    bool countedAfter = false;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class EchoAcrossDeviceFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(EchoAcrossDeviceFaults, KeepsTheEchoDown) {
    const FaultRow& row = GetParam();
    constexpr long kDelay = 2560;
    constexpr int kFaultBlock = 2000;  // 20 s
    AudioProcessor processor(96);
    processor.SetEchoCancellation(true);
    test::SpeechLikeSignal farEnd(21, 9000);
    // What the speaker played on the devices' time line; the microphone
    // hears it kDelay later at half the level.
    std::vector<int16_t> played;
    auto heard = [&](long t) { return t >= kDelay && t - kDelay < long(played.size()) ? played[t - kDelay] / 2 : 0; };
    long captureAt = 0;  // the microphone's next sample on the time line
    int padLeft = 0;     // samples the microphone still pads
    std::vector<double> erle;
    double micEnergy = 0, outEnergy = 0;
    for (int b = 0; b < 40 * 100; ++b) {
        const bool fault = b == kFaultBlock;
        // The engine's tick: capture first, then playout.
        if (row.countedAfter && b == kFaultBlock + 1) processor.ShiftCapture(row.samples);
        if (fault && row.side == FaultRow::kCapture && !row.countedAfter) {
            if (row.samples > 0) padLeft = row.samples;
            else captureAt -= row.samples;
            if (row.counted) processor.ShiftCapture(row.samples);
        }
        int16_t mic[kBlockSamples];
        for (int i = 0; i < kBlockSamples; ++i) {
            if (row.countedAfter && long(kFaultBlock + 1) * kBlockSamples - row.samples == long(b) * kBlockSamples + i)
                padLeft = row.samples;
            if (padLeft > 0) {
                mic[i] = 0;
                --padLeft;
            } else {
                mic[i] = static_cast<int16_t>(heard(captureAt++));
            }
        }
        micEnergy += Energy(mic, kBlockSamples);
        processor.ProcessCapture(mic);
        outEnergy += Energy(mic, kBlockSamples);

        int16_t speaker[kBlockSamples];
        farEnd.Fill(speaker, kBlockSamples);
        processor.FeedPlayout(speaker);
        if (fault && row.side == FaultRow::kPlayout && row.samples > 0) played.insert(played.end(), row.samples, 0);
        // A drop: this block is never played.
        if (!(fault && row.side == FaultRow::kPlayout && row.samples < 0))
            played.insert(played.end(), speaker, speaker + kBlockSamples);
        if (fault && row.side == FaultRow::kPlayout && row.counted)
            processor.ShiftPlayout(row.samples + row.countedOffBy, kBlockSamples);
        if (b % 200 == 199) {
            erle.push_back(10 * log10(micEnergy / fmax(outEnergy, 1.0)));
            micEnergy = outEnergy = 0;
        }
    }
    const AudioProcessor::EchoStats stats = processor.Echo();
    std::string windows;
    for (double e : erle) windows += " " + std::to_string(lrint(e));
    std::printf("ERLE per 2 s window, dB:%s\n", windows.c_str());
    // Seconds 12-20 before the fault; the fault's window; 22-40 after it.
    for (int w = 6; w < 20; ++w)
        EXPECT_GE(erle[w], w == 10 ? row.faultWindowDb : w == 11 ? row.nextWindowDb : 25.0)
            << "ERLE of window " << w << " (" << 2 * w << "-" << 2 * w + 2 << " s), windows:" << windows
            << "; shifts " << stats.shifts << " jumps " << stats.jumps << " resets " << stats.resets;
    EXPECT_EQ(row.counted ? 1 : 0, stats.shifts);
    EXPECT_EQ(0, stats.resets) << "the filter never diverged";
}

INSTANTIATE_TEST_SUITE_P(
    AudioProcessor, EchoAcrossDeviceFaults,
    ::testing::Values(FaultRow{"PlayoutRanDryCounted", FaultRow::kPlayout, 320, true, 25.0, 25.0},
                      FaultRow{"PlayoutDroppedABlockCounted", FaultRow::kPlayout, -160, true, 25.0, 25.0},
                      FaultRow{"CapturePaddedCounted", FaultRow::kCapture, 67, true, 25.0, 25.0},
                      FaultRow{"CapturePaddedCountedAfter", FaultRow::kCapture, 67, true, 25.0, 25.0, 0, true},
                      FaultRow{"CapturePaddedLongerThanTheLeadCountedAfter", FaultRow::kCapture, 149, true, 25.0, 25.0, 0, true},
                      FaultRow{"CapturePaddedTwoBlocksCountedAfter", FaultRow::kCapture, 316, true, 22.0, 25.0, 0, true},
                      FaultRow{"CaptureDroppedCounted", FaultRow::kCapture, -480, true, 25.0, 25.0},
                      FaultRow{"ServerSilenceNotCounted", FaultRow::kPlayout, 300, false, -3.0, 20.0},
                      FaultRow{"CaptureDroppedNotCounted", FaultRow::kCapture, -90, false, -3.0, 20.0},
                      FaultRow{"PlayoutRanDryCountedTenTooMany", FaultRow::kPlayout, 320, true, 13.0, 25.0, 10},
                      FaultRow{"PlayoutRanDryCountedTenTooFew", FaultRow::kPlayout, 320, true, 13.0, 25.0, -10}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return info.param.name; });

}  // namespace
}  // namespace media
}  // namespace voe

namespace voe {
namespace media {
namespace {

// A loopback that adjusts its rate keeps changing it: the echo's delay
// slides ever faster (here from 0 to 3 samples a second over 40 s, 0 to
// 188 ppm). The drift is followed within seconds, so the echo stays on
// the taps: ERLE of the canceller alone per 2 s window from 12 s on, 20 dB
// or more (22-33 dB here; with the fit over 20 s alone, which lags such a
// drift by half of it and lets the echo slide off the taps by a sample a
// second, 12-24 dB).
TEST(EchoAcrossDrift, ThatKeepsChanging) {
    AudioProcessor processor(96);
    processor.SetEchoCancellation(true);
    const double seconds = 40, rise = 3.0 / seconds;  // samples per second, per second
    const std::vector<double> erle = test::ErlePerWindowOfASlidingEcho(processor, [rise](long n, int) {
        const double t = double(n) / kSampleRate;
        return n - 2560 - 0.5 * rise * t * t;
    });
    std::string windows;
    for (double e : erle) windows += " " + std::to_string(lrint(e));
    std::printf("ERLE per 2 s window, dB:%s\n", windows.c_str());
    for (int w = 6; w < 20; ++w) EXPECT_GE(erle[w], 20.0) << "window " << w << ", windows:" << windows;
    // At the end the delay slides by 2.9 samples a second: 183 ppm (the
    // fit reads it as it was a few seconds ago).
    EXPECT_NEAR(183, processor.Echo().driftPpm, 35) << "the drift now";
}

}  // namespace
}  // namespace media
}  // namespace voe

namespace voe {
namespace media {
namespace {

// How soon the canceller takes the echo off at the start of a call, on a
// device path (the echo at 90 ms, nearly at the played level, as a null
// sink's loopback returns it) whose microphone padded its first read or
// dropped what piled up before it, as a sound server's stream does at its
// first wakes (counted, as the devices count them). The echo judged from
// second 4 of a call is what a user hears as the call settles: the delay
// is found within about a second and the filter, with the engine's tail
// behind the alignment, must have learnt it within the next two. ERLE of
// the canceller alone per second, now padded 0 0 10 25 33 37 37 33 dB,
// dropped 6 -1 8 20 27 29 29 24 dB; with the 96 ms tail behind a 24 ms
// lead of before, 2 0 6 18 23 26 31 24 and 5 -1 5 18 21 26 29 24 dB.
struct StartRow {
    const char* name;
    int shift;  // samples the microphone padded (positive) or dropped at its first read
};

void PrintTo(const StartRow& row, std::ostream* os) { *os << row.name; }

class EchoAtTheStart : public ::testing::TestWithParam<StartRow> {};

TEST_P(EchoAtTheStart, IsDownWithinFourSeconds) {
    const StartRow& row = GetParam();
    AudioProcessor processor(AudioProcessor::kAlignedTailMs);
    processor.SetEchoCancellation(true);
    constexpr long kDelay = 1440;
    test::SpeechLikeSignal farEnd(21, 9000);
    std::vector<int16_t> played;
    long captureAt = row.shift < 0 ? -row.shift : 0;
    int padLeft = row.shift > 0 ? row.shift : 0;
    processor.ShiftCapture(row.shift);
    std::vector<double> erle;
    double micEnergy = 0, outEnergy = 0;
    for (int b = 0; b < 8 * 100; ++b) {
        int16_t mic[kBlockSamples];
        for (int i = 0; i < kBlockSamples; ++i) {
            if (padLeft > 0) {
                mic[i] = 0;
                --padLeft;
                continue;
            }
            const long at = captureAt++ - kDelay;
            mic[i] = at >= 0 && at < long(played.size()) ? static_cast<int16_t>(lrint(0.8 * played[at])) : 0;
        }
        micEnergy += Energy(mic, kBlockSamples);
        processor.ProcessCapture(mic);
        outEnergy += Energy(mic, kBlockSamples);
        int16_t speaker[kBlockSamples];
        farEnd.Fill(speaker, kBlockSamples);
        processor.FeedPlayout(speaker);
        played.insert(played.end(), speaker, speaker + kBlockSamples);
        if (b % 100 == 99) {
            erle.push_back(10 * log10(micEnergy / fmax(outEnergy, 1.0)));
            micEnergy = outEnergy = 0;
        }
    }
    std::string windows;
    for (double e : erle) windows += " " + std::to_string(lrint(e));
    std::printf("ERLE per second, dB:%s\n", windows.c_str());
    const AudioProcessor::EchoStats stats = processor.Echo();
    for (int w = 3; w < 8; ++w)
        EXPECT_GE(erle[w], w == 3 ? 19.0 : 22.0)
            << "ERLE of second " << w << "-" << w + 1 << ", seconds:" << windows << "; delay " << stats.delaySamples
            << " alignment " << stats.alignmentSamples << " resets " << stats.resets;
}

INSTANTIATE_TEST_SUITE_P(AudioProcessor, EchoAtTheStart,
                         ::testing::Values(StartRow{"Padded", 173}, StartRow{"Dropped", -480}),
                         [](const ::testing::TestParamInfo<StartRow>& info) { return info.param.name; });

}  // namespace
}  // namespace media
}  // namespace voe
