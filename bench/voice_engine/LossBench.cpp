// What the receiver makes of lost frames, codec only (no jitter buffer, no
// timing): speech encoded as our 30 ms Opus frames at a bit rate, plain,
// with in-band FEC, or coded for 10 % loss (fec column 0, 5, 110), frames
// lost in pairs as the library sends them
// (two frames in one packet), decoded
//   plc: every lost frame by the decoder's own concealment;
//   fec: a lost frame whose successor arrived from that successor's FEC
//        data (its last 10 ms part; the first 20 ms are concealed), the
//        rest as plc.
// Losses: random 3, 10, 20 % of packets and 10 % in bursts (Gilbert-Elliott,
// bursts of 3 packets on average), and one lone pair in every 50 or 25
// packets (pair1in50, pair1in25: a jittery path's stragglers, 2 or 4 % of
// the frames), several seeds. Printed per condition:
// the band-energy match with the sent speech (min / median / max over the
// seeds), the frames' mean and largest size, how many lost frames had
// their successor, and of those how many came out different from plain
// concealment (the successor carried redundancy), with the SNR of the
// recovered last 10 ms against a loss-free decode, plc vs fec.
//
//   loss_bench [SPEECH.wav [OUTDIR]]
// With OUTDIR, the decoded signals are written there as WAV files
// (rate-fec-loss-mode-seed.wav, and sent.wav) for an outside measure such
// as STOI (bench/voice_engine/loss_stoi.py).
#include <math.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"
#include "codec/MediaFormat.h"
#include "codec/OpusSpeechDecoder.h"
#include "codec/OpusSpeechEncoder.h"
#include "SpeechFile.h"
#include "device/WavWriter.h"

namespace {

using namespace voe::media;

constexpr int kSub = kFrameSamples / 3;  // the last 10 ms part FEC can rebuild
constexpr int kSeeds = 5;

struct Loss {
    const char* name;
    double percent;
    bool bursty;
    int every;  // > 0: one packet in `every` lost, at a place set by the seed
};

// Per packet (a pair of frames): lost or not.
std::vector<bool> PacketLosses(const Loss& loss, int packets, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<bool> lost(packets, false);
    const double p = loss.percent / 100.0;
    if (loss.every > 0) {
        // A lone lost pair now and then, in the middle of speech as often
        // as in a pause: what a straggler of a jittery path leaves.
        const int offset = static_cast<int>(random() % static_cast<uint32_t>(loss.every));
        for (int i = offset; i < packets; i += loss.every) lost[i] = true;
        return lost;
    }
    if (!loss.bursty) {
        for (int i = 0; i < packets; ++i) lost[i] = u(random) < p;
        return lost;
    }
    // Two states: in a burst every packet is lost; bursts last 3 packets
    // on average; the entry rate gives the mean loss p.
    const double leave = 1.0 / 3.0, enter = p * leave / (1.0 - p);
    bool bad = false;
    for (int i = 0; i < packets; ++i) {
        bad = bad ? u(random) >= leave : u(random) < enter;
        lost[i] = bad;
    }
    return lost;
}

double SnrDb(const int16_t* ref, const int16_t* x, int n)
{
    double s = 0, e = 0;
    for (int i = 0; i < n; ++i) {
        s += double(ref[i]) * ref[i];
        e += (double(ref[i]) - x[i]) * (double(ref[i]) - x[i]);
    }
    return 10 * log10((s + 1) / (e + 1));
}

struct Decoded {
    std::vector<int16_t> pcm;
    int withSuccessor = 0;  // lost frames whose successor arrived
    int differing = 0;      // of those, fec output differing from plc
    double snrPlc = 0, snrFec = 0;  // last 10 ms of those, summed
};

Decoded Decode(const std::vector<std::vector<uint8_t>>& frames, const std::vector<bool>& lostFrame, bool fec,
               const std::vector<int16_t>& clean)
{
    Decoded d;
    d.pcm.resize(frames.size() * kFrameSamples);
    OpusSpeechDecoder decoder, shadow;  // shadow: plain concealment, for comparison
    for (size_t f = 0; f < frames.size(); ++f) {
        int16_t* out = &d.pcm[f * kFrameSamples];
        if (!lostFrame[f]) {
            decoder.Decode(frames[f].data(), static_cast<int>(frames[f].size()), out);
            int16_t scratch[kFrameSamples];
            shadow.Decode(frames[f].data(), static_cast<int>(frames[f].size()), scratch);
            continue;
        }
        const bool successor = f + 1 < frames.size() && !lostFrame[f + 1];
        int16_t plain[kFrameSamples];
        shadow.Conceal(plain);
        if (fec && successor) {
            decoder.ConcealFromNext(frames[f + 1].data(), static_cast<int>(frames[f + 1].size()), out);
            ++d.withSuccessor;
            if (std::equal(plain, plain + kFrameSamples, out) == false) ++d.differing;
            const int16_t* ref = &clean[f * kFrameSamples + kFrameSamples - kSub];
            d.snrPlc += SnrDb(ref, plain + kFrameSamples - kSub, kSub);
            d.snrFec += SnrDb(ref, out + kFrameSamples - kSub, kSub);
        } else {
            decoder.Conceal(out);
        }
    }
    return d;
}

std::vector<int16_t> ReadSpeech(const char* path)
{
    if (path == nullptr) return test::SpeechLikeSignal(11, 9000).Take(kSampleRate * 20);
    return bench::ReadSpeechFile(path);
}

void WriteWav(const std::string& path, const std::vector<int16_t>& pcm)
{
    WavWriter w;
    if (w.Open(path.c_str())) w.Write(pcm.data(), static_cast<int>(pcm.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int16_t> speech = ReadSpeech(argc > 1 ? argv[1] : nullptr);
    const std::string outDir = argc > 2 ? argv[2] : "";
    speech.resize(speech.size() / (2 * kFrameSamples) * (2 * kFrameSamples));
    if (speech.empty()) return 1;
    if (!outDir.empty()) WriteWav(outDir + "/sent.wav", speech);
    const int frameCount = static_cast<int>(speech.size() / kFrameSamples);
    const Loss losses[] = {{"0%", 0, false, 0},       {"3%", 3, false, 0},      {"10%", 10, false, 0},
                           {"20%", 20, false, 0},     {"10%burst", 10, true, 0}, {"pair1in50", 2, false, 50},
                           {"pair1in25", 4, false, 25}};
    std::printf("%-6s %-4s %5s %5s  %-9s %-4s  %-20s  %s\n", "kbit/s", "fec", "bytes", "max", "loss", "mode",
                "match min/med/max", "successor / differing, SNR last 10 ms plc -> fec");
    for (int rate : {15000, 20000, 32000}) {
        // 0: plain; 5: in-band FEC (libopus is told 5 %); 110: no FEC, coded
        // for 10 % loss (the engine's setting).
        for (int fecPercent : {0, 5, 110}) {
            OpusSpeechEncoder encoder(rate);
            encoder.SetComplexity(8);  // as the engine's encoder (FrameEncoder.cpp)
            if (fecPercent > 100)
                encoder.SetExpectedLoss(fecPercent - 100);
            else
                encoder.SetFec(fecPercent);
            std::vector<std::vector<uint8_t>> frames;
            double bytes = 0;
            int largest = 0;
            for (int f = 0; f < frameCount; ++f) {
                uint8_t out[kMaxFrameBytes];
                const int n = encoder.Encode(&speech[f * kFrameSamples], out, sizeof out);
                if (n < 1) return 1;
                frames.emplace_back(out, out + n);
                bytes += n;
                largest = std::max(largest, n);
            }
            const std::vector<int16_t> clean = Decode(frames, std::vector<bool>(frameCount, false), false, {}).pcm;
            for (const Loss& loss : losses) {
                for (bool fec : {false, true}) {
                    if (fec && (fecPercent != 5 || loss.percent == 0)) continue;
                    std::vector<double> matches;
                    Decoded sum;
                    for (int seed = 1; seed <= kSeeds; ++seed) {
                        const std::vector<bool> packets = PacketLosses(loss, frameCount / 2, 1000u * seed + 7);
                        std::vector<bool> lostFrame(frameCount);
                        for (int f = 0; f < frameCount; ++f) lostFrame[f] = packets[f / 2];
                        Decoded d = Decode(frames, lostFrame, fec, clean);
                        matches.push_back(voetest::SpeechMatch::Match(speech, d.pcm, 5));
                        sum.withSuccessor += d.withSuccessor;
                        sum.differing += d.differing;
                        sum.snrPlc += d.snrPlc;
                        sum.snrFec += d.snrFec;
                        if (!outDir.empty()) {
                            char name[128];
                            std::snprintf(name, sizeof name, "/%d-fec%d-%s-%s-%d.wav", rate / 1000, fecPercent,
                                          loss.name, fec ? "fec" : "plc", seed);
                            WriteWav(outDir + name, d.pcm);
                        }
                        if (loss.percent == 0) break;
                    }
                    std::sort(matches.begin(), matches.end());
                    std::printf("%-6d %-4d %5.1f %5d  %-9s %-4s  %.3f %.3f %.3f  ", rate / 1000, fecPercent,
                                bytes / frameCount, largest, loss.name, fec ? "fec" : "plc", matches.front(),
                                matches[matches.size() / 2], matches.back());
                    if (sum.withSuccessor > 0)
                        std::printf("%d / %d, %.1f -> %.1f dB", sum.withSuccessor, sum.differing,
                                    sum.snrPlc / sum.withSuccessor, sum.snrFec / sum.withSuccessor);
                    std::printf("\n");
                }
            }
        }
    }
    return 0;
}
