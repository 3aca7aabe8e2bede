// Arrival traces for the jitter buffer, and a player that replays one
// through a JitterBuffer the way a channel drives it, with no audio.
//
// A trace: 30 ms frames sent in pairs every 60 ms (as the library sends
// them), each pair delayed by the path's base delay, a seeded jitter
// (uniform or Pareto), and a delay spike; datagrams either keep their order
// (a queue in the path: none overtakes an earlier one) or not (reordering);
// some may be lost. The player runs 10 ms ticks: it puts what has arrived
// by a tick, then takes the tick's 10 ms of playout, asking the buffer for
// audio whenever the last answer is used up (a frame played shorter lasts
// 20 or 10 ms, one played longer 40 ms, as the channel's time stretch
// makes them).
#ifndef VOE_TEST_ARRIVAL_TRACE_H
#define VOE_TEST_ARRIVAL_TRACE_H

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "jitter/JitterBuffer.h"

namespace voe {
namespace media {
namespace test {

struct TraceSetup {
    const char* name;
    int callMs = 60000;
    int baseMs = 20;
    enum Jitter { kNone, kUniform, kPareto } jitter = kNone;
    int jitterMs = 0;          // uniform: 0 .. jitterMs; Pareto: its scale
    double paretoShape = 2.0;  // Pareto: the tail's shape (smaller: heavier)
    int jitterCapMs = 1000;
    bool keepOrder = true;     // a queue in the path
    int lossPercent = 0;
    int spikeFromMs = 0, spikeLengthMs = 0, spikeMs = 0;
    int shedWaitMs = 0;        // JitterBuffer::SetShedWait
    // As the engine asks on the real-time clock: each frame is decided as
    // of the end of the 30 ms wake it starts in, and told how far ahead of
    // its start that is (0, 10 or 20 ms, as shortened frames move it).
    bool wakeGrid = false;
    uint32_t seed = 1;
};

struct TraceResult {
    int framesSent = 0;
    int framesArrived = 0;
    int framesPlayed = 0;      // kFrame answers
    int framesConcealed = 0;   // kMissing answers
    int framesLate = 0;        // came after their turn
    JitterStats stats{};
    // Per played frame: (when it started playing, its delay from its send
    // time to then), ms.
    std::vector<std::pair<int, int>> delays;
    // Per 10 ms tick: the buffer's target delay.
    std::vector<int> targets;

    double LatePercent() const { return framesArrived > 0 ? 100.0 * framesLate / framesArrived : 0; }
    double ConcealedPercent() const { return framesSent > 0 ? 100.0 * framesConcealed / framesSent : 0; }
    // Mean delay of the frames that started playing in [fromMs, toMs).
    double MeanDelay(int fromMs, int toMs) const
    {
        double sum = 0;
        int n = 0;
        for (const auto& d : delays)
            if (d.first >= fromMs && d.first < toMs) {
                sum += d.second;
                ++n;
            }
        return n > 0 ? sum / n : -1;
    }
    // How much the played timeline moves: the change of delay between
    // frames played one after the other, summed, in ms per second of
    // `callMs`. Each move (a wait, a stretch) shifts all that follows
    // against what was sent: a listener hears a stumble.
    double MovedMsPerSecond(int callMs) const
    {
        double moved = 0;
        for (size_t i = 1; i < delays.size(); ++i) moved += fabs(delays[i].second - delays[i - 1].second);
        return callMs > 0 ? moved * 1000.0 / callMs : 0;
    }
    // From the end of a spike, the time until every 500 ms from then on
    // has a mean delay within toleranceMs of `steady`; -1: never.
    int BackAfter(int spikeEndMs, int endMs, double steady, double toleranceMs) const
    {
        for (int t = spikeEndMs; t + 500 <= endMs; t += 100) {
            bool stays = true;
            for (int u = t; u + 500 <= endMs && stays; u += 500) {
                const double m = MeanDelay(u, u + 500);
                stays = m < 0 || fabs(m - steady) <= toleranceMs;
            }
            if (stays) return t - spikeEndMs;
        }
        return -1;
    }
};

// How long a played frame lasts, as the channel stretches it; also for an
// earlier buffer whose frames say only `shorten`.
template <class Frame>
auto PlayedMs(const Frame& f, int) -> decltype(f.stretch, 0)
{
    return f.stretch == JitterBuffer::kShorter ? 20 : f.stretch == JitterBuffer::kMuchShorter ? 17
           : f.stretch == JitterBuffer::kLonger ? 40 : 30;
}
template <class Frame>
auto PlayedMs(const Frame& f, long) -> decltype(f.shorten, 0)
{
    return f.shorten ? 20 : 30;
}

inline int TraceJitter(const TraceSetup& s, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double j = 0;
    switch (s.jitter) {
    case TraceSetup::kNone:
        break;
    case TraceSetup::kUniform:
        j = unit(random) * s.jitterMs;
        break;
    case TraceSetup::kPareto:
        // Pareto of scale jitterMs, less the scale: from 0 up, heavy tail.
        j = s.jitterMs / pow(1.0 - unit(random), 1.0 / s.paretoShape) - s.jitterMs;
        break;
    }
    return static_cast<int>(std::min<double>(j, s.jitterCapMs));
}

inline TraceResult PlayTrace(const TraceSetup& s)
{
    constexpr int kFrameMs = 30, kUnits = 480;
    std::mt19937 random(s.seed);
    std::uniform_int_distribution<int> percent(0, 99);
    // Arrivals: (arrival ms, frame index).
    std::vector<std::pair<int, int>> arrivals;
    int last = 0;
    for (int pair = 0; pair * 60 < s.callMs; ++pair) {
        const int sendMs = pair * 60 + kFrameMs;  // when its second frame is done
        const bool spike = sendMs >= s.spikeFromMs && sendMs < s.spikeFromMs + s.spikeLengthMs;
        int arrival = sendMs + s.baseMs + TraceJitter(s, random) + (spike ? s.spikeMs : 0);
        if (s.keepOrder) arrival = last = std::max(last, arrival);
        if (percent(random) < s.lossPercent) continue;
        arrivals.push_back({arrival, 2 * pair});
        arrivals.push_back({arrival, 2 * pair + 1});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });

    TraceResult r;
    r.framesSent = 2 * ((s.callMs + 59) / 60);
    r.framesArrived = static_cast<int>(arrivals.size());
    JitterBuffer buffer(16000, kUnits, 64);
    buffer.SetShedWait(s.shedWaitMs);
    size_t nextArrival = 0;
    int remainingMs = 0;
    for (int t = 0; t < s.callMs + 2000; t += 10) {
        for (; nextArrival < arrivals.size() && arrivals[nextArrival].first <= t; ++nextArrival) {
            const int f = arrivals[nextArrival].second;
            const uint8_t payload[2] = {static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8)};
            buffer.Put(static_cast<uint16_t>(f), static_cast<uint32_t>(f) * kUnits, 103, f == 0, payload,
                       sizeof(payload), kUnits, false, arrivals[nextArrival].first);
        }
        int needMs = 10;
        while (needMs > 0) {
            if (remainingMs == 0) {
                JitterBuffer::Frame frame;
                int units = 0;
                const int at = t + 10 - needMs;
                const int lead = s.wakeGrid ? at / kFrameMs * kFrameMs + 20 - at : 0;
                switch (buffer.Get(at + lead, lead, &frame, &units)) {
                case JitterBuffer::kFrame: {
                    ++r.framesPlayed;
                    const int f = frame.payload[0] | (frame.payload[1] << 8);
                    r.delays.push_back({at, at - f * kFrameMs});
                    remainingMs = PlayedMs(frame, 0);
                    break;
                }
                case JitterBuffer::kMissing:
                    if (t < s.callMs) ++r.framesConcealed;
                    remainingMs = kFrameMs;
                    break;
                case JitterBuffer::kSilence:
                    remainingMs = kFrameMs;
                    break;
                }
            }
            const int take = std::min(needMs, remainingMs);
            needMs -= take;
            remainingMs -= take;
        }
        r.targets.push_back(buffer.TargetDelayMs());
    }
    r.stats = buffer.Stats();
    r.framesLate = static_cast<int>(r.stats.packetsLate);
    return r;
}

}  // namespace test
}  // namespace media
}  // namespace voe

#endif  // VOE_TEST_ARRIVAL_TRACE_H
