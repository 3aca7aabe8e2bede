// The figures behind two DSP defaults, printed side by side:
//
//  1. echo tail: echo return loss enhancement (ERLE) of the canceller with
//     a 64, 128 and 200 ms tail in a synthetic room whose main echo arrives
//     20 to 100 ms after the block is played (device latency and distance;
//     a headset's path is short, a laptop's speaker and sound server 40 to
//     80 ms), two weaker reflections 7 and 21 ms behind it; 30 s to converge,
//     10 s measured; with and without the residual echo suppression; and
//     the CPU time per 10 ms block of each tail, in alternating rounds.
//  2. Opus complexity 3, 5 and 10 at 15 kbit/s: band-energy match of the
//     decoded signal with the original (the speech file given, or a
//     speech-like signal, and white noise) and encoder CPU time per frame.
//
//   dsp_choices [SPEECH.wav]
#include <math.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"
#include "media/AudioProcessor.h"
#include "media/MediaFormat.h"
#include "media/OpusSpeechDecoder.h"
#include "media/OpusSpeechEncoder.h"
#include "media/WavReader.h"

namespace {

using namespace voe::media;

double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double Energy(const int16_t* x, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

struct EchoResult {
    double erleDb;
    double usPerBlock;
};

EchoResult Erle(int tailMs, int delayMs, bool residual) {
    AudioProcessor processor(tailMs);
    processor.SetEchoCancellation(true);
    processor.SetNoiseSuppression(residual);
    test::SpeechLikeSignal farEnd(21, 10000);
    const std::vector<int16_t> noise = test::WhiteNoise(kSampleRate * 60, 10.0, 99);
    const int d = delayMs * kSampleRate / 1000;
    const struct {
        int delay;
        double gain;
    } taps[] = {{d, 0.5}, {d + 112, -0.2}, {d + 336, 0.1}};
    std::vector<int16_t> history;
    size_t noisePos = 0;
    double micEnergy = 0, outEnergy = 0, cpu = 0;
    const int blocks = 40 * 100;
    for (int b = 0; b < blocks; ++b) {
        int16_t speaker[kBlockSamples], mic[kBlockSamples];
        farEnd.Fill(speaker, kBlockSamples);
        for (int i = 0; i < kBlockSamples; ++i) {
            history.push_back(speaker[i]);
            const size_t now = history.size() - 1;
            double v = noise[noisePos++ % noise.size()];
            for (const auto& t : taps)
                if (now >= static_cast<size_t>(t.delay)) v += t.gain * history[now - t.delay];
            mic[i] = static_cast<int16_t>(lrint(fmax(-32768.0, fmin(32767.0, v))));
        }
        const double before = Energy(mic, kBlockSamples);
        const double t0 = ThreadCpuSeconds();
        processor.FeedPlayout(speaker);
        processor.ProcessCapture(mic);
        cpu += ThreadCpuSeconds() - t0;
        if (b >= 30 * 100) {
            micEnergy += before;
            outEnergy += Energy(mic, kBlockSamples);
        }
    }
    return {10 * log10(micEnergy / fmax(outEnergy, 1.0)), 1e6 * cpu / blocks};
}

struct CodecResult {
    double match;
    double usPerFrame;
};

CodecResult Codec(const std::vector<int16_t>& input, int complexity) {
    OpusSpeechEncoder encoder(15000);
    OpusSpeechDecoder decoder;
    encoder.SetComplexity(complexity);
    std::vector<int16_t> output;
    double cpu = 0;
    int frames = 0;
    for (size_t at = 0; at + kFrameSamples <= input.size(); at += kFrameSamples, ++frames) {
        uint8_t packet[kMaxFrameBytes];
        const double t0 = ThreadCpuSeconds();
        const int len = encoder.Encode(&input[at], packet, sizeof packet);
        cpu += ThreadCpuSeconds() - t0;
        int16_t pcm[kFrameSamples] = {};
        if (len > 0) decoder.Decode(packet, len, pcm, kFrameSamples);
        output.insert(output.end(), pcm, pcm + kFrameSamples);
    }
    // The codec's delay is a few ms: the sent signal is cut short so that
    // lags up to 200 ms fit.
    const std::vector<int16_t> sent(input.begin(), input.begin() + (output.size() - 20 * kBlockSamples));
    return {voetest::SpeechMatch::Match(sent, output, 20), frames ? 1e6 * cpu / frames : 0.0};
}

std::vector<int16_t> ReadWav(const char* path) {
    std::vector<int16_t> samples;
    WavReader reader;
    if (!reader.Open(path, false)) return samples;
    int16_t block[kBlockSamples];
    int got;
    while ((got = reader.Read(block, kBlockSamples)) > 0) samples.insert(samples.end(), block, block + got);
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    const int tails[] = {64, 128, 200};
    const int delays[] = {20, 40, 60, 80, 100};
    std::printf("echo tail: ERLE dB, canceller alone / with residual suppression (40 s, last 10 s measured)\n");
    std::printf("%-10s", "echo at");
    for (int tail : tails) std::printf("  tail %3d ms      ", tail);
    std::printf("\n");
    std::vector<double> cpu[3];
    for (int delay : delays) {
        std::printf("%4d ms   ", delay);
        for (int i = 0; i < 3; ++i) {
            const EchoResult alone = Erle(tails[i], delay, false);
            const EchoResult both = Erle(tails[i], delay, true);
            cpu[i].push_back(alone.usPerBlock);
            std::printf("  %5.1f / %5.1f     ", alone.erleDb, both.erleDb);
        }
        std::printf("\n");
    }
    std::printf("canceller CPU per 10 ms block (us, median of %zu runs):", cpu[0].size());
    for (int i = 0; i < 3; ++i) {
        std::sort(cpu[i].begin(), cpu[i].end());
        std::printf("  %d ms: %.1f", tails[i], cpu[i][cpu[i].size() / 2]);
    }
    std::printf("\n\n");

    struct Input {
        std::string name;
        std::vector<int16_t> samples;
    };
    std::vector<Input> inputs;
    if (argc > 1) inputs.push_back({argv[1], ReadWav(argv[1])});
    inputs.push_back({"speech-like signal", test::SpeechLikeSignal(5, 9000).Take(kSampleRate * 20)});
    inputs.push_back({"white noise", test::WhiteNoise(kSampleRate * 20, 3000.0, 5)});
    const int complexities[] = {3, 5, 10};
    std::printf("Opus at 15 kbit/s: band-energy match of decoded with original / encoder us per 30 ms frame\n");
    for (const Input& in : inputs) {
        if (in.samples.empty()) continue;
        std::printf("  %-28s", in.name.substr(in.name.size() > 28 ? in.name.size() - 28 : 0).c_str());
        for (int c : complexities) {
            double us[3];
            CodecResult r{};
            for (double& u : us) {
                r = Codec(in.samples, c);
                u = r.usPerFrame;
            }
            std::sort(us, us + 3);
            std::printf("  c%-2d %.3f / %5.1f", c, r.match, us[1]);
        }
        std::printf("\n");
    }
    return 0;
}
