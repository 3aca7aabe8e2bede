// Today's jitter buffer beside the one it replaced (ReferenceJitterBuffer),
// on the same delay traces, at the level of the buffer: frames of 30 ms
// sent in pairs every 60 ms, delayed by a trace (20 ms, seeded jitter of
// 0..jitter ms, and a spike), kept in order as a queue keeps them, and
// played out as a channel plays them (the next Get 30 ms after a frame, 20
// ms after a frame to be played shorter). The figures per buffer, as
// ranges over the rounds (seeds):
//   steady      mean mouth-to-ear delay of the frames played before the spike
//   peak        the largest delay of a frame played
//   back after  time from the end of the spike until every 500 ms from then
//               on has a mean delay within 20 ms of steady (- : never)
//   concealed   kMissing answers in the 5 s after the spike, % of frames
// Scenarios: an 800 ms and a 300 ms spike of 2 s; no spike (60 s: the
// steady delay of a clean path); and the receiver's clock falling 100 ms
// behind once (its media thread late: ticks skipped, as on a busy machine),
// which leaves 100 ms more buffered.
//
// Usage: jitter_buffer_bench [rounds]   (default 10)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "ReferenceJitterBuffer.h"
#include "jitter/JitterBuffer.h"

namespace {

struct Scenario {
    const char* name;
    int spikeMs;      // extra delay during the spike
    int spikeFromMs;
    int spikeLengthMs;
    int callMs;
    int jitterMs;
    int clockSkipMs;  // the receiver's clock loses this much at spikeFromMs
};

struct Figures {
    double steady = 0, peak = 0, backMs = -1, concealedPercent = 0;
};

// Sets shorten only where the buffer has the field.
template <class Frame>
auto ShortenOf(const Frame& f, int) -> decltype(f.shorten) { return f.shorten; }
template <class Frame>
bool ShortenOf(const Frame&, long) { return false; }

template <class Buffer>
Figures Replay(const Scenario& s, uint32_t seed) {
    Buffer buffer(16000, 480, 64);
    std::mt19937 random(seed);
    // Arrivals: (arrival ms, frame index), in order.
    std::deque<std::pair<int, int>> arrivals;
    int last = 0;
    for (int pair = 0; pair * 60 < s.callMs; ++pair) {
        const int sendMs = pair * 60 + 30;  // when its second frame is done
        const bool spike = sendMs >= s.spikeFromMs && sendMs < s.spikeFromMs + s.spikeLengthMs;
        const int delay = 20 + static_cast<int>(random() % (s.jitterMs + 1)) + (spike ? s.spikeMs : 0);
        last = std::max(last, sendMs + delay);
        arrivals.push_back({last, 2 * pair});
        arrivals.push_back({last, 2 * pair + 1});
    }
    // Played frames: (play ms, mouth-to-ear ms).
    std::vector<std::pair<int, int>> played;
    int nextGet = 0, concealed = 0, framesAfter = 0;
    const int spikeEnd = s.spikeFromMs + s.spikeLengthMs;
    int lastClock = -1;
    for (int t = 0; t < s.callMs + 1000; ++t) {
        // The receiver's clock: real time, but standing still for the
        // clockSkipMs its media thread is late (the ticks are skipped).
        const int skipFrom = s.spikeFromMs, skipTo = s.spikeFromMs + s.clockSkipMs;
        const int clock = t < skipFrom ? t : t < skipTo ? skipFrom : t - s.clockSkipMs;
        while (!arrivals.empty() && arrivals.front().first <= t) {
            const int f = arrivals.front().second;
            uint8_t payload = 1;
            buffer.Put(static_cast<uint16_t>(f), static_cast<uint32_t>(f) * 480, 103, false, &payload, 1, 480, false,
                       clock);
            arrivals.pop_front();
        }
        if (clock == lastClock || clock != nextGet) continue;
        lastClock = clock;
        typename Buffer::Frame frame;
        std::memset(&frame, 0, sizeof frame);
        int units = 0;
        const auto r = buffer.Get(clock, &frame, &units);
        bool shorter = false;
        if (r == Buffer::kFrame) {
            played.push_back({t, t - static_cast<int>(frame.timestamp / 16)});
            shorter = ShortenOf(frame, 0);
        }
        if (t >= spikeEnd && t < spikeEnd + 5000) {
            ++framesAfter;
            if (r == Buffer::kMissing) ++concealed;
        }
        nextGet = clock + (shorter ? 20 : 30);
    }
    Figures out;
    // Mean delay of the frames played in [from, to).
    auto mean = [&](int from, int to) {
        double sum = 0;
        int n = 0;
        for (const auto& p : played)
            if (p.first >= from && p.first < to) sum += p.second, ++n;
        return n > 0 ? sum / n : -1.0;
    };
    out.steady = mean(2000, s.spikeFromMs);
    for (const auto& p : played) out.peak = std::max(out.peak, static_cast<double>(p.second));
    for (int from = spikeEnd; from + 500 <= s.callMs; from += 10) {
        bool stays = true;
        for (int u = from; u + 500 <= s.callMs && stays; u += 500) stays = std::abs(mean(u, u + 500) - out.steady) <= 20;
        if (stays) {
            out.backMs = from - spikeEnd;
            break;
        }
    }
    out.concealedPercent = framesAfter > 0 ? 100.0 * concealed / framesAfter : 0;
    return out;
}

std::string Range(const std::vector<double>& v, const char* unit) {
    const bool never = std::find(v.begin(), v.end(), -1.0) != v.end();
    char buf[64];
    const auto mm = std::minmax_element(v.begin(), v.end());
    if (never) std::snprintf(buf, sizeof buf, "-");
    else std::snprintf(buf, sizeof buf, "%.0f..%.0f%s", *mm.first, *mm.second, unit);
    return buf;
}

std::string RangeF(const std::vector<double>& v) {
    char buf[64];
    const auto mm = std::minmax_element(v.begin(), v.end());
    std::snprintf(buf, sizeof buf, "%.1f..%.1f %%", *mm.first, *mm.second);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const Scenario scenarios[] = {
        {"800 ms spike, 2 s", 800, 8000, 2000, 20000, 20, 0},
        {"300 ms spike, 2 s", 300, 8000, 2000, 20000, 20, 0},
        {"clean, 60 s", 0, 60000, 0, 60000, 20, 0},
        {"receiver 100 ms late once", 0, 8000, 0, 30000, 20, 100},
    };
    std::printf("%-27s %-10s %-12s %-12s %-14s %-14s\n", "scenario", "buffer", "steady", "peak", "back after",
                "concealed");
    for (const Scenario& s : scenarios) {
        for (int which = 0; which < 2; ++which) {
            std::vector<double> steady, peak, back, concealed;
            for (int r = 0; r < rounds; ++r) {
                const Figures f = which == 0 ? Replay<voe::reference::ReferenceJitterBuffer>(s, 1000 + r)
                                             : Replay<voe::media::JitterBuffer>(s, 1000 + r);
                steady.push_back(f.steady);
                peak.push_back(f.peak);
                back.push_back(f.backMs);
                concealed.push_back(f.concealedPercent);
            }
            const bool spike = s.spikeLengthMs > 0 || s.clockSkipMs > 0;
            std::printf("%-27s %-10s %-12s %-12s %-14s %-14s\n", which == 0 ? s.name : "", which == 0 ? "before" : "now",
                        Range(steady, " ms").c_str(), Range(peak, " ms").c_str(),
                        spike ? Range(back, " ms").c_str() : "", spike ? RangeF(concealed).c_str() : "");
        }
    }
    return 0;
}
