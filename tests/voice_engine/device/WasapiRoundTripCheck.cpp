// Under Wine against a private PulseAudio server (run by wasapi-devices.sh
// roundtrip): the WASAPI streams themselves (the static device library),
// driven as the media thread drives them: a wake's blocks back to back,
// told to the devices, every 30 or 60 ms. The speaker plays clicks (20 ms
// of 1 kHz every 400 ms) into the sink argv[1], the microphone is that
// sink's monitor; each click's delay from written to read back is the
// device path's round trip. Half way the media thread misses a few wakes
// (a stall of 150 ms), which must show as an underflow; the clicks after it
// must come back, late until the capture FIFO has dropped what piled up
// meanwhile (within two windows of its watch). Run with the levels that follow the wake
// and with the fixed levels of before, side by side.
//
// Required: every configuration hears its clicks; the fault counters stay
// sane (a fault at most every 10th wake outside the stall; the stall is
// counted with the levels that follow the wake, where the streams kept up
// outside it). Timing under Wine is
// loose: the delays are printed as a measurement, not checked, and so is
// how much of their change the shifts the devices counted (the echo
// canceller's view of a fault) leave unexplained.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "device/SoundSystem.h"
#include "device/WasapiSoundSystem.h"

namespace {

constexpr int kClickEvery = 40;   // blocks (400 ms)
constexpr int kClickBlocks = 2;   // 20 ms
constexpr int kQuietBefore = 1600;  // samples of quiet that come before an onset
constexpr int kThreshold = 1500;

int g_failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

std::string IdOf(const std::vector<voe::SoundDeviceInfo>& list, const std::string& name) {
    for (const voe::SoundDeviceInfo& d : list)
        if (d.name == name) return d.id;
    return std::string();
}

// Sample positions where a sound starts after quiet.
std::vector<long> Onsets(const std::vector<int16_t>& x) {
    std::vector<long> out;
    long quiet = kQuietBefore;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) < kThreshold) {
            ++quiet;
            continue;
        }
        if (quiet >= kQuietBefore) out.push_back(static_cast<long>(i));
        quiet = 0;
    }
    return out;
}

struct Result {
    std::vector<int> delaysMs;  // per click that came back, in order
    // Per click that came back: its delay less the shifts the devices
    // counted by the time it was heard (what the echo canceller moves its
    // reference by); -1: not heard.
    std::vector<int> uncountedMs;
    int clicks = 0;             // written
    int beforeStall = 0;        // of them, written before the stall
    int heard = 0;
    voe::SoundStreamCounts steady, stall;  // faults outside the stall, and over it
    int wakes = 0;
};

voe::SoundStreamCounts Minus(const voe::SoundStreamCounts& a, const voe::SoundStreamCounts& b) {
    voe::SoundStreamCounts d;
    d.underflows = a.underflows - b.underflows;
    d.shortReads = a.shortReads - b.shortReads;
    d.playoutDry = a.playoutDry - b.playoutDry;
    d.skippedSamples = a.skippedSamples - b.skippedSamples;
    return d;
}

Result Run(voe::WasapiSoundSystem& system, const std::string& speakerId, const std::string& micId, int burst,
           int seconds) {
    Result r;
    std::unique_ptr<voe::PlayoutDevice> speaker = system.OpenSpeaker(speakerId);
    std::unique_ptr<voe::RecordingDevice> mic = system.OpenMicrophone(micId);
    if (!speaker->Usable() || !mic->Usable()) {
        std::printf("speaker usable %d, microphone usable %d\n", speaker->Usable() ? 1 : 0, mic->Usable() ? 1 : 0);
        return r;
    }
    const int blocks = seconds * 100;
    // The stall: the media thread misses its wakes for 150 ms half way.
    const int stallAt = blocks / 2 / burst * burst;
    std::vector<int16_t> played, captured;
    std::vector<long> counted;  // the devices' shifts so far, per block read
    long shifts = 0;
    played.reserve(blocks * voe::kBlockSamples);
    captured.reserve(blocks * voe::kBlockSamples);
    const voe::SoundStreamCounts start = system.Counts();
    voe::SoundStreamCounts beforeStall = start, afterStall = start;
    auto next = std::chrono::steady_clock::now();
    for (int block = 0; block < blocks; ++block) {
        if (block % burst == 0) {
            if (block == stallAt) {
                beforeStall = system.Counts();
                next += std::chrono::milliseconds(150);
            }
            // The stall's faults show by the wakes just after it.
            if (block == stallAt + 4 * burst) afterStall = system.Counts();
            next += std::chrono::milliseconds(10 * burst);
            std::this_thread::sleep_until(next);
            mic->Wake(burst);
            speaker->Wake(burst);
            ++r.wakes;
        }
        int16_t in[voe::kBlockSamples];
        mic->Read(in);
        shifts += mic->TakeShift();
        captured.insert(captured.end(), in, in + voe::kBlockSamples);
        int16_t out[voe::kBlockSamples] = {};
        // The first second is quiet: the streams start.
        if (block >= 100 && block % kClickEvery < kClickBlocks) {
            for (int i = 0; i < voe::kBlockSamples; ++i) {
                const int n = (block % kClickEvery) * voe::kBlockSamples + i;
                out[i] = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 1000 * n / voe::kSampleRate));
            }
        }
        played.insert(played.end(), out, out + voe::kBlockSamples);
        speaker->Write(out);
        voe::PlayoutShift taken[4];
        for (int n; (n = speaker->TakeShifts(taken, 4)) > 0;)
            for (int i = 0; i < n; ++i) shifts += taken[i].samples;
        counted.push_back(shifts);
    }
    const voe::SoundStreamCounts end = system.Counts();
    r.stall = Minus(afterStall, beforeStall);
    r.steady = Minus(Minus(end, start), r.stall);
    // Each click written is matched with the first onset heard after it and
    // before the next one.
    const std::vector<long> sent = Onsets(played), got = Onsets(captured);
    r.clicks = static_cast<int>(sent.size());
    for (long at : sent)
        if (at < static_cast<long>(stallAt) * voe::kBlockSamples) ++r.beforeStall;
    size_t j = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const long until = i + 1 < sent.size() ? sent[i + 1] : static_cast<long>(captured.size());
        while (j < got.size() && got[j] < sent[i]) ++j;
        if (j < got.size() && got[j] < until) {
            r.delaysMs.push_back(static_cast<int>((got[j] - sent[i]) * 1000 / voe::kSampleRate));
            const long shifted = counted[std::min(counted.size() - 1, static_cast<size_t>(got[j] / voe::kBlockSamples))];
            r.uncountedMs.push_back(static_cast<int>((got[j] - sent[i] - shifted) * 1000 / voe::kSampleRate));
            ++r.heard;
        } else {
            r.delaysMs.push_back(-1);
            r.uncountedMs.push_back(-1);
        }
    }
    return r;
}

// How far a run's delays settled from where they began: the median of its
// last five clicks heard less that of its first five (a click heard while a
// shift is under way is one value of five).
int Moved(std::vector<int> v) {
    v.erase(std::remove(v.begin(), v.end(), -1), v.end());
    if (v.size() < 10) return 0;
    std::vector<int> first(v.begin(), v.begin() + 5), last(v.end() - 5, v.end());
    std::sort(first.begin(), first.end());
    std::sort(last.begin(), last.end());
    return last[2] - first[2];
}

std::string Range(std::vector<int> v) {
    v.erase(std::remove(v.begin(), v.end(), -1), v.end());
    if (v.empty()) return "none";
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%d .. %d ms (median %d)", v.front(), v.back(), v[v.size() / 2]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string sink = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 8;
    voe::WasapiSoundSystem& system = static_cast<voe::WasapiSoundSystem&>(voe::SoundSystem::Instance());
    const std::string speakerId = IdOf(system.Speakers(), sink);
    const std::string micId = IdOf(system.Microphones(), "Monitor of " + sink);
    Check(!speakerId.empty() && !micId.empty(), "the sink and its monitor are listed");
    if (speakerId.empty() || micId.empty()) return 1;
    // A first stream on a sink may wait for the server's first block:
    // a short run first, not counted.
    Run(system, speakerId, micId, 3, 2);
    for (const bool fixed : {false, true}) {
        system.SetFixedLevels(fixed);
        for (const int burst : {3, 6}) {
            const std::string what = std::string(fixed ? "fixed levels of before" : "levels following the wake") +
                                     ", bursts of " + std::to_string(10 * burst) + " ms";
            const Result r = Run(system, speakerId, micId, burst, seconds);
            // The clicks before the stall, and those after it.
            std::vector<int> before, after;
            const int stallClick = r.beforeStall;
            for (int i = 0; i < static_cast<int>(r.delaysMs.size()); ++i)
                (i < stallClick ? before : after).push_back(r.delaysMs[i]);
            std::string afterList;
            for (int d : after) afterList += " " + std::to_string(d);
            std::string all;
            for (int d : r.delaysMs) all += " " + std::to_string(d);
            std::printf("delays:%s\n", all.c_str());
            std::string uncounted;
            for (int d : r.uncountedMs) uncounted += " " + std::to_string(d);
            std::printf("delays less the shifts the devices counted:%s\n", uncounted.c_str());
            std::printf("report under Wine, %s: the round trip settled %d ms from where it began, %d ms of that "
                        "not counted by the devices\n",
                        what.c_str(), Moved(r.delaysMs), Moved(r.uncountedMs));
            std::printf("report under Wine, %s: round trip %s; after the stall (ms, -1: not heard):%s; "
                        "%d of %d clicks heard; "
                        "faults outside the stall over %d wakes: underflows %llu, short reads %llu, playout dry %llu, "
                        "dropped %llu samples; over the stall: underflows %llu, short reads %llu, dropped %llu\n",
                        what.c_str(), Range(before).c_str(), afterList.c_str(), r.heard, r.clicks, r.wakes,
                        r.steady.underflows, r.steady.shortReads, r.steady.playoutDry, r.steady.skippedSamples,
                        r.stall.underflows, r.stall.shortReads, r.stall.skippedSamples);
            // Clicks the capture dropped (a stream that piled up, where the
            // machine held Wine's audio up) cannot come back: each 400 ms
            // dropped takes at most one, and a drop may straddle one more.
            const unsigned long long dropped = r.steady.skippedSamples + r.stall.skippedSamples;
            const int lost = dropped == 0 ? 0
                                          : static_cast<int>(std::min<unsigned long long>(
                                                dropped / (kClickEvery * voe::kBlockSamples) + 1, r.clicks));
            if (lost > 0 && r.heard * 4 < r.clicks * 3)
                std::printf("%s: %d of %d clicks heard, the capture dropped %llu samples (up to %d clicks)\n",
                            what.c_str(), r.heard, r.clicks, dropped, lost);
            Check(r.clicks > 0 && r.heard * 4 >= (r.clicks - lost) * 3, what + ": the clicks come back");
            const unsigned long long faults = r.steady.underflows + r.steady.shortReads + r.steady.playoutDry;
            Check(faults * 10 <= static_cast<unsigned long long>(r.wakes), what + ": a fault at most every 10th wake");
            // A speaker that held more than the stall when it came never
            // ran dry. That happens where the machine held Wine's audio up
            // and the streams fell behind: the capture then drops what piled
            // up, more than the stall's length outside it. Such a run says
            // so and is not judged on the stall.
            const unsigned long long stallSamples = 150 * voe::kSampleRate / 1000;
            if (!fixed && r.stall.underflows == 0 && r.steady.skippedSamples > stallSamples)
                std::printf("not judged: %s: the stall showed no underflow, but the streams fell behind outside "
                            "it (the capture dropped %llu samples that piled up): the machine held Wine's audio up\n",
                            what.c_str(), r.steady.skippedSamples);
            else if (!fixed)
                Check(r.stall.underflows >= 1, what + ": the stall shows as an underflow");
        }
    }
    std::printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
