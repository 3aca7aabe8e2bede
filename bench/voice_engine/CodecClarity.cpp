// Where a clean link's clarity goes in the codec alone: speech encoded and
// decoded offline, no network, no jitter buffer, for ways of coding it at
// the same bit rate:
//   ours-cN     OpusSpeechEncoder at complexity N, decoded by
//               OpusSpeechDecoder (the engine's frames: three 10 ms parts
//               joined into one 30 ms packet);
//   parts-cN    three 10 ms parts straight from libopus, each told the
//               frame's rate (our frames before the encoder shared the
//               frame's budget out over its parts);
//   20ms-cN     20 ms Opus frames (what a softphone at ptime 20 sends;
//               our 30 ms frames cannot hold them);
//   parts-mb    parts-c8 in mediumband (6 kHz): what an intelligibility
//               measure whose bands end near 4.3 kHz rewards, and the ear
//               does not; shown so that a gain of that kind is recognised.
// Printed per way: the mean bytes per second on the wire (frames' payloads,
// all of the signal), the encoder's thread CPU time per 30 ms of speech
// (min / median / max over the rounds). The decoded signals go to OUTDIR
// as WAY.wav for an outside measure (bench/voice_engine/codec_clarity.py
// scores STOI sentence by sentence).
//
//   codec_clarity SPEECH.wav OUTDIR [RATE [ROUNDS]]
#include <opus/opus.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/MediaFormat.h"
#include "codec/OpusSpeechDecoder.h"
#include "codec/OpusSpeechEncoder.h"
#include "SpeechFile.h"
#include "device/WavWriter.h"

namespace {

using namespace voe::media;

double ThreadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Coded {
    std::vector<int16_t> pcm;
    double bytes = 0;
    double encodeSeconds = 0;
};

// The engine's encoder and decoder.
Coded Ours(const std::vector<int16_t>& speech, int rate, int complexity)
{
    Coded c;
    OpusSpeechEncoder encoder(rate);
    OpusSpeechDecoder decoder;
    encoder.SetComplexity(complexity);
    c.pcm.resize(speech.size());
    for (size_t at = 0; at + kFrameSamples <= speech.size(); at += kFrameSamples) {
        uint8_t packet[kMaxFrameBytes];
        const double t0 = ThreadCpuSeconds();
        const int n = encoder.Encode(&speech[at], packet, sizeof packet);
        c.encodeSeconds += ThreadCpuSeconds() - t0;
        if (n < 1) std::exit(1);
        c.bytes += n;
        decoder.Decode(packet, n, &c.pcm[at]);
    }
    return c;
}

// libopus on its own: frames of frameSamples, each told `rate`. With 10 ms
// frames, three make one of our packets (its framing counted as ours is:
// one TOC byte for the three, a count byte and two lengths).
Coded Plain(const std::vector<int16_t>& speech, int rate, int complexity, int frameSamples, int bandwidth)
{
    Coded c;
    int error = 0;
    OpusEncoder* e = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    OpusDecoder* d = opus_decoder_create(kSampleRate, 1, &error);
    opus_encoder_ctl(e, OPUS_SET_BANDWIDTH(bandwidth));
    opus_encoder_ctl(e, OPUS_SET_MAX_BANDWIDTH(bandwidth));
    opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(e, OPUS_SET_BITRATE(rate));
    opus_encoder_ctl(e, OPUS_SET_VBR(1));
    opus_encoder_ctl(e, OPUS_SET_VBR_CONSTRAINT(1));
    opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(complexity));
    c.pcm.resize(speech.size());
    const bool parts = frameSamples == kFrameSamples / kBlocksPerFrame;
    for (size_t at = 0; at + frameSamples <= speech.size(); at += frameSamples) {
        uint8_t packet[400];
        const double t0 = ThreadCpuSeconds();
        const int n = opus_encode(e, &speech[at], frameSamples, packet, parts ? 41 : sizeof packet);
        c.encodeSeconds += ThreadCpuSeconds() - t0;
        if (n < 1 || opus_decode(d, packet, n, &c.pcm[at], frameSamples, 0) != frameSamples) std::exit(1);
        c.bytes += parts ? n - 1 : n;
        if (parts && (at / frameSamples) % kBlocksPerFrame == 0) c.bytes += 4;
    }
    opus_encoder_destroy(e);
    opus_decoder_destroy(d);
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SPEECH.wav OUTDIR [RATE [ROUNDS]]\n", argv[0]);
        return 2;
    }
    std::vector<int16_t> speech = bench::ReadSpeechFile(argv[1]);
    const std::string outDir = argv[2];
    const int rate = argc > 3 ? std::atoi(argv[3]) : 15000;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    speech.resize(speech.size() / kFrameSamples * kFrameSamples);
    if (speech.empty()) return 1;
    const double seconds = static_cast<double>(speech.size()) / kSampleRate;
    const double frames = static_cast<double>(speech.size()) / kFrameSamples;

    struct Way {
        std::string name;
        int complexity;
        int kind;  // 0 ours, 1 parts, 2 parts in mediumband, 3 20 ms frames
    };
    const Way ways[] = {{"ours-c5", 5, 0},  {"ours-c8", 8, 0},  {"ours-c10", 10, 0}, {"parts-c5", 5, 1},
                        {"parts-c8", 8, 1}, {"parts-mb", 8, 2}, {"20ms-c5", 5, 3},   {"20ms-c10", 10, 3}};
    std::printf("%-9s %8s  %s\n", "way", "bit/s", "encoder us per 30 ms, min / median / max");
    // Rounds interleave the ways, so that a busy spell of the machine falls
    // on all of them alike.
    std::vector<std::vector<double>> us(sizeof ways / sizeof ways[0]);
    std::vector<double> bitRate(us.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t w = 0; w < us.size(); ++w) {
            const Way& way = ways[w];
            const int part = kFrameSamples / kBlocksPerFrame;
            Coded c = way.kind == 0   ? Ours(speech, rate, way.complexity)
                      : way.kind == 1 ? Plain(speech, rate, way.complexity, part, OPUS_BANDWIDTH_WIDEBAND)
                      : way.kind == 2 ? Plain(speech, rate, way.complexity, part, OPUS_BANDWIDTH_MEDIUMBAND)
                                      : Plain(speech, rate, way.complexity, 2 * part, OPUS_BANDWIDTH_WIDEBAND);
            us[w].push_back(1e6 * c.encodeSeconds / frames);
            bitRate[w] = c.bytes * 8 / seconds;
            if (r == 0) {
                WavWriter out;
                if (out.Open((outDir + "/" + way.name + ".wav").c_str()))
                    out.Write(c.pcm.data(), static_cast<int>(c.pcm.size()));
            }
        }
    }
    for (size_t w = 0; w < us.size(); ++w) {
        std::sort(us[w].begin(), us[w].end());
        std::printf("%-9s %8.0f  %.1f / %.1f / %.1f\n", ways[w].name.c_str(), bitRate[w], us[w].front(),
                    us[w][us[w].size() / 2], us[w].back());
    }
    return 0;
}
