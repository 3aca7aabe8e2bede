// The figures behind two DSP defaults, printed side by side:
//
//  1. echo tail: echo return loss enhancement (ERLE) of the canceller with
//     a 64, 128 and 200 ms tail in a synthetic room whose main echo arrives
//     20 to 100 ms after the block is played (device latency and distance;
//     a headset's path is short, a laptop's speaker and sound server 40 to
//     80 ms), two weaker reflections 7 and 21 ms behind it; 30 s to converge,
//     10 s measured; with and without the residual echo suppression; and
//     the CPU time per 10 ms block of each tail, in alternating rounds
//     (the processor's residual echo suppressor included), and of the
//     suppressor alone.
//  2. Opus complexity 3, 5 and 10 at 15 kbit/s: band-energy match of the
//     decoded signal with the original (the speech file given, or a
//     speech-like signal, and white noise) and encoder CPU time per frame.
//  3. the processing frame, 10 ms (three calls of the canceller and the
//     preprocessor per speech frame) against 30 ms (one call each), 128 ms
//     tail: the ERLE of 1. for both, noise suppression (steady noise taken
//     off; speech in noise: band-energy match with the clean speech and the
//     delay the processing adds, in samples), the voice decisions per
//     30 ms frame in a quiet room and in speech, and the CPU time per
//     30 ms frame.
//
//   dsp_choices [SPEECH.wav [frame]]   (frame: only 3.)
#include <math.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"
#include "dsp/AudioProcessor.h"
#include "dsp/ResidualEchoSuppressor.h"
#include "codec/MediaFormat.h"
#include "codec/OpusSpeechDecoder.h"
#include "codec/OpusSpeechEncoder.h"
#include "device/WavReader.h"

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

EchoResult Erle(int tailMs, int delayMs, bool residual, int frameSamples = kBlockSamples) {
    AudioProcessor processor(tailMs, frameSamples);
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
    const int perFrame = frameSamples / kBlockSamples;
    for (int b = 0; b < blocks; b += perFrame) {
        int16_t speaker[kFrameSamples], mic[kFrameSamples];
        farEnd.Fill(speaker, frameSamples);
        for (int i = 0; i < frameSamples; ++i) {
            history.push_back(speaker[i]);
            const size_t now = history.size() - 1;
            double v = noise[noisePos++ % noise.size()];
            for (const auto& t : taps)
                if (now >= static_cast<size_t>(t.delay)) v += t.gain * history[now - t.delay];
            mic[i] = static_cast<int16_t>(lrint(fmax(-32768.0, fmin(32767.0, v))));
        }
        const double before = Energy(mic, frameSamples);
        const double t0 = ThreadCpuSeconds();
        for (int k = 0; k < perFrame; ++k) processor.FeedPlayout(speaker + k * kBlockSamples);
        processor.ProcessCapture(mic);
        cpu += ThreadCpuSeconds() - t0;
        if (b >= 30 * 100) {
            micEnergy += before;
            outEnergy += Energy(mic, frameSamples);
        }
    }
    return {10 * log10(micEnergy / fmax(outEnergy, 1.0)), 1e6 * cpu / blocks};
}

// The residual echo suppressor alone on 40 s of a far end's residual
// echo and a near talker: CPU time per 10 ms block, in us.
double SuppressorUs() {
    test::SpeechLikeSignal farEnd(21, 9000), nearEnd(57, 9000);
    voe::dsp::ResidualEchoSuppressor suppressor;
    double cpu = 0;
    const int blocks = 40 * 100;
    for (int b = 0; b < blocks; ++b) {
        int16_t reference[kBlockSamples], capture[kBlockSamples], output[kBlockSamples], talk[kBlockSamples];
        farEnd.Fill(reference, kBlockSamples);
        nearEnd.Fill(talk, kBlockSamples);
        for (int i = 0; i < kBlockSamples; ++i) {
            capture[i] = static_cast<int16_t>(reference[i] / 2 + ((b / 300) % 2 ? talk[i] / 2 : 0));
            output[i] = static_cast<int16_t>(capture[i] - reference[i] * 9 / 20);
        }
        const double t0 = ThreadCpuSeconds();
        suppressor.Process(capture, reference, output, reference);
        cpu += ThreadCpuSeconds() - t0;
    }
    return 1e6 * cpu / blocks;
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

// Runs x through a processor of the frame size given (noise suppression and
// gain control on, and the canceller with a silent far end when echo is
// set), in place; us of CPU per 30 ms frame.
double Process(std::vector<int16_t>& x, int frameSamples, bool echo, bool vad, std::vector<bool>* decisions,
               bool suppression = true, bool gain = true) {
    AudioProcessor processor(128, frameSamples);
    processor.SetNoiseSuppression(suppression);
    processor.SetGainControl(gain && !vad);
    processor.SetEchoCancellation(echo);
    processor.SetVoiceDetection(vad);
    const int16_t silence[kBlockSamples] = {};
    double cpu = 0;
    for (size_t at = 0; at + kFrameSamples <= x.size(); at += kFrameSamples) {
        bool active = false;
        const double t0 = ThreadCpuSeconds();
        for (int f = 0; f < kFrameSamples; f += frameSamples) {
            for (int k = 0; k < frameSamples / kBlockSamples; ++k) processor.FeedPlayout(silence);
            processor.ProcessCapture(&x[at + f]);
            active = active || processor.VoiceActive();  // a frame is speech when any part is
        }
        cpu += ThreadCpuSeconds() - t0;
        if (decisions) decisions->push_back(active);
    }
    return 1e6 * cpu / (x.size() / kFrameSamples);
}

// The delay of y behind x in samples (0..maxLag), by cross-correlation.
int DelayOf(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int maxLag) {
    int best = 0;
    double bestC = -1e300;
    const size_t n = std::min(x.size(), y.size()) - maxLag;
    for (int d = 0; d <= maxLag; ++d) {
        double c = 0;
        for (size_t i = 0; i < n; i += 2) c += double(x[i]) * y[i + d];
        if (c > bestC) bestC = c, best = d;
    }
    return best;
}

void FrameChoice(const std::vector<int16_t>& speechFile) {
    const int delays[] = {20, 40, 60, 80, 100};
    const int frames[] = {kBlockSamples, kFrameSamples};
    std::printf("processing frame 10 ms / 30 ms, tail 128 ms: ERLE dB, canceller alone / with residual suppression\n");
    for (int delay : delays) {
        std::printf("  echo at %3d ms", delay);
        for (int f : frames) {
            const EchoResult alone = Erle(128, delay, false, f);
            const EchoResult both = Erle(128, delay, true, f);
            std::printf("   %2d ms: %5.1f / %5.1f", f / 16, alone.erleDb, both.erleDb);
        }
        std::printf("\n");
    }
    // Steady noise: what suppression takes off once settled.
    for (int f : frames) {
        std::vector<int16_t> noise = test::WhiteNoise(kSampleRate * 10, 300.0, 5);
        const std::vector<int16_t> in = noise;
        Process(noise, f, false, false, nullptr, true, false);
        const size_t from = kSampleRate * 5;
        std::printf("  %2d ms: white noise (-40 dBov) taken off by suppression: %.1f dB\n", f / 16,
                    10 * log10(Energy(&in[from], in.size() - from) / fmax(1.0, Energy(&noise[from], noise.size() - from))));
    }
    // Speech in noise at 15 dB SNR through suppression, gain control and
    // the canceller (silent far end): match with the clean speech, delay.
    std::vector<int16_t> clean = speechFile.empty() ? test::SpeechLikeSignal(5, 9000).Take(kSampleRate * 20) : speechFile;
    clean.resize(clean.size() / kFrameSamples * kFrameSamples);
    const double rms = sqrt(Energy(clean.data(), clean.size()) / clean.size());
    const std::vector<int16_t> noise = test::WhiteNoise(clean.size(), rms / 5.6, 11);
    std::vector<int16_t> noisy(clean.size());
    for (size_t i = 0; i < clean.size(); ++i)
        noisy[i] = static_cast<int16_t>(std::max(-32768, std::min(32767, clean[i] + noise[i])));
    for (int f : frames) {
        std::vector<int16_t> a = noisy, b = noisy;
        Process(a, f, true, false, nullptr, false, false);
        Process(b, f, false, false, nullptr, true, false);
        std::printf("  %2d ms: delay through the canceller (and its residual suppression) %d samples, through noise suppression alone %d samples\n", f / 16,
                    DelayOf(clean, a, 960), DelayOf(clean, b, 960));
    }
    for (int f : frames) {
        double us[3];
        std::vector<int16_t> out;
        for (double& u : us) {
            out = noisy;
            u = Process(out, f, true, false, nullptr);
        }
        std::sort(us, us + 3);
        std::vector<int16_t> sent(clean.begin(), clean.end() - 20 * kBlockSamples);
        std::printf("  %2d ms: speech in noise (15 dB SNR): match with the clean speech %.3f (noisy input %.3f), "
                    "delay %d samples; %.1f us per 30 ms frame\n", f / 16, voetest::SpeechMatch::Match(sent, out, 20),
                    voetest::SpeechMatch::Match(sent, noisy, 20), DelayOf(clean, out, 960), us[1]);
    }
    // Voice decisions per 30 ms frame: 10 s of a quiet room (-60 dBov),
    // then the speech; a frame counts as speech when its energy is within
    // 30 dB of the speech's loudest frames.
    std::vector<int16_t> room = test::WhiteNoise(kSampleRate * 10, 32.0, 17);
    std::vector<int16_t> input = room;
    input.insert(input.end(), clean.begin(), clean.end());
    double loudest = 0;
    for (size_t at = room.size(); at + kFrameSamples <= input.size(); at += kFrameSamples)
        loudest = std::max(loudest, Energy(&input[at], kFrameSamples));
    std::vector<bool> decisions[2];
    for (int i = 0; i < 2; ++i) {
        std::vector<int16_t> x = input;
        Process(x, frames[i], false, true, &decisions[i]);
    }
    int agree = 0;
    for (size_t k = 0; k < decisions[0].size(); ++k) agree += decisions[0][k] == decisions[1][k];
    for (int i = 0; i < 2; ++i) {
        int roomFrames[2] = {}, roomSpeech[2] = {}, speechFrames = 0, speechFound = 0;
        for (size_t k = 0; k < decisions[i].size(); ++k) {
            const size_t at = k * kFrameSamples;
            if (at + kFrameSamples <= room.size()) {
                const int late = at >= 3 * kSampleRate;  // the first 3 s, the 7 s after
                ++roomFrames[late];
                roomSpeech[late] += decisions[i][k];
            } else if (at >= room.size() && Energy(&input[at], kFrameSamples) > loudest * 1e-3) {
                ++speechFrames;
                speechFound += decisions[i][k];
            }
        }
        std::printf("  %2d ms: voice decisions: quiet room taken for speech in its first 3 s %d of %d frames, "
                    "in the 7 s after %d of %d; speech found in %d of %d\n", frames[i] / 16, roomSpeech[0],
                    roomFrames[0], roomSpeech[1], roomFrames[1], speechFound, speechFrames);
    }
    std::printf("  the two agree on %d of %zu frames\n\n", agree, decisions[0].size());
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
    if (argc > 2 && std::string(argv[2]) == "frame") {
        FrameChoice(ReadWav(argv[1]));
        return 0;
    }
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
    std::printf("\n");
    std::vector<double> suppressor;
    for (int r = 0; r < 5; ++r) suppressor.push_back(SuppressorUs());
    std::sort(suppressor.begin(), suppressor.end());
    std::printf("residual echo suppressor alone, us per 10 ms block (min / median / max of 5 runs): %.1f / %.1f / %.1f\n\n",
                suppressor.front(), suppressor[2], suppressor.back());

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
    std::printf("\n");
    FrameChoice(argc > 1 ? ReadWav(argv[1]) : std::vector<int16_t>());
    return 0;
}
