// The cost of a call end's codec and processing work when it runs between
// sleeps, as the media thread runs it, against the same work back to back:
// what the caches lose while the thread sleeps, and whether the layout of
// the state or the way the work is cut up changes that.
//
// One frame of work is what a call end does per 30 ms: the capture
// processing (echo canceller + preprocessor with noise suppression, gain
// control and speech probability), one Opus encode of three 10 ms parts
// joined into one packet, one Opus decode of a 30 ms packet. The variants,
// run in alternating rounds in one process:
//
//   separate    the states as the engine creates them (opus_*_create, the
//               speexdsp states on 160-sample frames, three calls a frame)
//   contiguous  Opus encoder, decoder and repacketizer placed into one
//               aligned block (opus_*_init)
//   frame30     the canceller and the preprocessor on 480-sample frames,
//               one call each per frame
//   warm        before the frame, every cache line of the Opus states read
//               (speexdsp's states are opaque and not touched)
//   prefetch    before the frame, a prefetch into the level-2 cache of
//               every line of libopus' and libspeexdsp's code and read-only
//               data (their loaded segments) and of the Opus states
//   hugepage    the Opus states placed as in contiguous, in a 2 MB
//               transparent huge page (madvise), one TLB entry for them
//
// For each: thread CPU time per frame paced (a sleep to the next due time
// after each wake of W frames, W = 1 or 2) and back to back, min / median /
// max over the rounds, and the paced penalty (paced / back to back).
//
//   paced_working_set [ROUNDS [FRAMES_PER_ROUND]]
//   paced_working_set count VARIANT on|off FRAMES
//       only FRAMES frames of one variant back to back, for callgrind
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <opus/opus.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include "SpeechLikeSignal.h"

namespace {

constexpr int kRate = 16000;
constexpr int kBlock = 160;
constexpr int kFrame = 480;
constexpr int kTailSamples = 128 * kRate / 1000;

double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Bytes the allocator handed out between two calls.
size_t HeapInUse() { return mallinfo2().uordblks; }

enum Variant { kSeparate, kContiguous, kFrame30, kWarm, kPrefetch, kHugePage, kVariants };
const char* const kNames[kVariants] = {"separate", "contiguous", "frame30", "warm", "prefetch", "hugepage"};
constexpr size_t kHuge = 2u << 20;

// The loaded, non-writable segments of the codec libraries.
struct Range {
    const char* begin;
    size_t bytes;
};
std::vector<Range> g_code;

int CollectSegments(dl_phdr_info* info, size_t, void*) {
    if (!strstr(info->dlpi_name, "libopus") && !strstr(info->dlpi_name, "libspeexdsp")) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
        g_code.push_back({reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz});
    }
    return 0;
}

void PrefetchRange(const void* p, size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (size_t i = 0; i < bytes; i += 64) __builtin_prefetch(c + i, 0, 2);
}

class CallEnd {
public:
    CallEnd(Variant v, bool processing) : variant_(v), processing_(processing) {
        int error = OPUS_OK;
        if (v == kContiguous || v == kHugePage) {
            encSize_ = (opus_encoder_get_size(1) + 63) & ~63;
            decSize_ = (opus_decoder_get_size(1) + 63) & ~63;
            const size_t rpSize = (opus_repacketizer_get_size() + 63) & ~63;
            if (v == kHugePage) {
                map_ = mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(map_) + kHuge - 1) & ~(kHuge - 1));
                madvise(aligned, kHuge, MADV_HUGEPAGE);
                memset(aligned, 0, kHuge);
                block_ = aligned;
            } else {
                block_ = aligned_alloc(64, encSize_ + decSize_ + rpSize);
            }
            enc_ = static_cast<OpusEncoder*>(block_);
            dec_ = reinterpret_cast<OpusDecoder*>(static_cast<char*>(block_) + encSize_);
            rp_ = reinterpret_cast<OpusRepacketizer*>(static_cast<char*>(block_) + encSize_ + decSize_);
            opus_encoder_init(enc_, kRate, 1, OPUS_APPLICATION_VOIP);
            opus_decoder_init(dec_, kRate, 1);
            opus_repacketizer_init(rp_);
        } else {
            enc_ = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
            dec_ = opus_decoder_create(kRate, 1, &error);
            rp_ = opus_repacketizer_create();
            encSize_ = opus_encoder_get_size(1);
            decSize_ = opus_decoder_get_size(1);
        }
        opus_encoder_ctl(enc_, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
        opus_encoder_ctl(enc_, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
        opus_encoder_ctl(enc_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
        opus_encoder_ctl(enc_, OPUS_SET_BITRATE(15000));
        opus_encoder_ctl(enc_, OPUS_SET_VBR(1));
        opus_encoder_ctl(enc_, OPUS_SET_VBR_CONSTRAINT(1));
        opus_encoder_ctl(enc_, OPUS_SET_COMPLEXITY(3));
        frameSize_ = v == kFrame30 ? kFrame : kBlock;
        const size_t before = HeapInUse();
        echo_ = speex_echo_state_init(frameSize_, kTailSamples);
        int rate = kRate;
        speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
        const size_t mid = HeapInUse();
        pre_ = speex_preprocess_state_init(frameSize_, kRate);
        echoBytes_ = mid - before;
        preBytes_ = HeapInUse() - mid;
        int on = 1;
        speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_AGC, &on);
        on = 0;
        speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_DEREVERB, &on);
        speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
    }

    ~CallEnd() {
        speex_preprocess_state_destroy(pre_);
        speex_echo_state_destroy(echo_);
        if (map_) {
            munmap(map_, 2 * kHuge);
        } else if (block_) {
            free(block_);
        } else {
            opus_encoder_destroy(enc_);
            opus_decoder_destroy(dec_);
            opus_repacketizer_destroy(rp_);
        }
    }

    size_t EchoBytes() const { return echoBytes_; }
    size_t PreprocessBytes() const { return preBytes_; }

    // One 30 ms frame: capture processing, encode, decode of the packet.
    void Frame(const int16_t* mic, const int16_t* speaker) {
        if (variant_ == kWarm) Warm();
        if (variant_ == kPrefetch) {
            for (const Range& r : g_code) PrefetchRange(r.begin, r.bytes);
            PrefetchRange(enc_, encSize_);
            PrefetchRange(dec_, decSize_);
        }
        int16_t capture[kFrame], out[kFrame];
        memcpy(capture, mic, sizeof capture);
        if (processing_) {
            for (int at = 0; at < kFrame; at += frameSize_) {
                speex_echo_cancellation(echo_, capture + at, speaker + at, out + at);
                speex_preprocess_run(pre_, out + at);
                int probability = 0;
                speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_GET_PROB, &probability);
                sink_ += probability;
            }
        } else {
            memcpy(out, capture, sizeof out);
        }
        OpusRepacketizer* rp = opus_repacketizer_init(rp_);
        unsigned char sub[3][48];
        for (int i = 0; i < 3; ++i) {
            const int n = opus_encode(enc_, out + i * kBlock, kBlock, sub[i], 41);
            if (n > 0) opus_repacketizer_cat(rp, sub[i], n);
        }
        unsigned char packet[128];
        const int len = opus_repacketizer_out(rp, packet, sizeof packet);
        int16_t decoded[kFrame];
        if (len > 0) sink_ += opus_decode(dec_, packet, len, decoded, kFrame, 0);
    }

    long Sink() const { return sink_; }

private:
    void Warm() {
        volatile const char* e = reinterpret_cast<const char*>(enc_);
        volatile const char* d = reinterpret_cast<const char*>(dec_);
        unsigned sum = 0;
        for (size_t i = 0; i < encSize_; i += 64) sum += e[i];
        for (size_t i = 0; i < decSize_; i += 64) sum += d[i];
        sink_ += sum & 1;
    }

    Variant variant_;
    bool processing_;
    void* block_ = nullptr;
    void* map_ = nullptr;
    OpusEncoder* enc_ = nullptr;
    OpusDecoder* dec_ = nullptr;
    OpusRepacketizer* rp_ = nullptr;
    size_t encSize_ = 0, decSize_ = 0;
    int frameSize_ = kBlock;
    SpeexEchoState* echo_ = nullptr;
    SpeexPreprocessState* pre_ = nullptr;
    size_t echoBytes_ = 0, preBytes_ = 0;
    long sink_ = 0;
};

struct Input {
    std::vector<int16_t> mic, speaker;
};

Input MakeInput(int frames) {
    Input in;
    voe::media::test::SpeechLikeSignal near(5, 9000), far(21, 10000);
    const std::vector<int16_t> noise = voe::media::test::WhiteNoise(kFrame * frames, 300.0, 7);
    in.speaker = far.Take(kFrame * frames);
    in.mic = near.Take(kFrame * frames);
    const int d = 40 * kRate / 1000;
    for (size_t i = 0; i < in.mic.size(); ++i) {
        double v = in.mic[i] * (i / kFrame % 100 < 50 ? 1.0 : 0.0) + noise[i];
        if (i >= static_cast<size_t>(d)) v += 0.5 * in.speaker[i - d];
        in.mic[i] = static_cast<int16_t>(lrint(fmax(-32768.0, fmin(32767.0, v))));
    }
    return in;
}

// us of thread CPU per frame over `frames` frames; paced: a wake of
// `perWake` frames every perWake * 30 ms.
double Run(CallEnd& end, const Input& in, int frames, bool paced, int perWake) {
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now();
    double cpu = 0;
    for (int f = 0; f < frames; ++f) {
        if (paced && f % perWake == 0) {
            due += std::chrono::milliseconds(30 * perWake);
            std::this_thread::sleep_until(due);
        }
        const size_t at = static_cast<size_t>(f) * kFrame;
        const double t0 = ThreadCpuSeconds();
        end.Frame(&in.mic[at], &in.speaker[at]);
        cpu += ThreadCpuSeconds() - t0;
    }
    return 1e6 * cpu / frames;
}

void Spread(std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("%6.1f (%5.1f-%5.1f)%s", v[v.size() / 2], v.front(), v.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 4 && strcmp(argv[1], "count") == 0) {
        dl_iterate_phdr(CollectSegments, nullptr);
        const int frames = atoi(argv[4]);
        const Input in = MakeInput(frames);
        for (int v = 0; v < kVariants; ++v) {
            if (strcmp(argv[2], kNames[v]) != 0) continue;
            CallEnd end(static_cast<Variant>(v), strcmp(argv[3], "on") == 0);
            Run(end, in, frames, false, 1);
            std::printf("%s %s: %d frames (%ld)\n", argv[2], argv[3], frames, end.Sink() & 1);
            return 0;
        }
        return 2;
    }
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    const int frames = argc > 2 ? atoi(argv[2]) : 100;
    const Input in = MakeInput(frames);
    dl_iterate_phdr(CollectSegments, nullptr);
    size_t codeBytes = 0;
    for (const Range& r : g_code) codeBytes += r.bytes;
    std::printf("read-only segments of libopus and libspeexdsp: %zu, %zu B\n", g_code.size(), codeBytes);
    {
        CallEnd h(kHugePage, false);
        FILE* f = fopen("/proc/self/smaps_rollup", "r");
        char line[256];
        while (f && fgets(line, sizeof line, f))
            if (strncmp(line, "AnonHugePages:", 14) == 0) std::printf("with the huge page variant: %s", line);
        if (f) fclose(f);
    }
    {
        CallEnd a(kSeparate, true), b(kFrame30, true);
        std::printf("state sizes: Opus encoder %d B, decoder %d B, repacketizer %d B; echo canceller %zu B "
                    "(160) / %zu B (480); preprocessor %zu B (160) / %zu B (480)\n",
                    opus_encoder_get_size(1), opus_decoder_get_size(1), opus_repacketizer_get_size(), a.EchoBytes(),
                    b.EchoBytes(), a.PreprocessBytes(), b.PreprocessBytes());
    }
    std::printf("%d rounds of %d frames per case, us of CPU per 30 ms frame, median (min-max)\n", rounds, frames);
    for (int processing = 0; processing < 2; ++processing) {
        for (int perWake = 1; perWake <= 2; ++perWake) {
            std::vector<double> paced[kVariants], busy[kVariants], ratio[kVariants];
            for (int r = 0; r < rounds; ++r) {
                for (int i = 0; i < kVariants; ++i) {
                    const int v = r % 2 == 0 ? i : kVariants - 1 - i;
                    // A fresh end each round: settled state, and the
                    // allocator's placement as in a new call.
                    CallEnd end(static_cast<Variant>(v), processing != 0);
                    Run(end, in, 20, false, perWake);  // past the start-up
                    const double b = Run(end, in, frames, false, perWake);
                    const double p = Run(end, in, frames, true, perWake);
                    busy[v].push_back(b);
                    paced[v].push_back(p);
                    ratio[v].push_back(p / b);
                }
            }
            std::printf("processing %s, wake every %d ms\n", processing ? "on" : "off", 30 * perWake);
            for (int v = 0; v < kVariants; ++v) {
                if (!processing && v == kFrame30) continue;
                std::printf("  %-10s  paced ", kNames[v]);
                Spread(paced[v], " us");
                std::printf("  back to back ");
                Spread(busy[v], " us");
                std::printf("  penalty ");
                std::vector<double> x = ratio[v];
                std::sort(x.begin(), x.end());
                std::printf("%.2f (%.2f-%.2f)", x[x.size() / 2], x.front(), x.back());
                std::vector<double> rel;
                for (int r = 0; r < rounds; ++r) rel.push_back(paced[v][r] / paced[kSeparate][r]);
                std::sort(rel.begin(), rel.end());
                std::printf("  paced / separate %.2f (%.2f-%.2f)\n", rel[rel.size() / 2], rel.front(), rel.back());
            }
        }
    }
    return 0;
}
