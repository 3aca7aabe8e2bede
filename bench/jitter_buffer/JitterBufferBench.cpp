// The jitter buffer on arrival traces (tests/voice_engine/media/ArrivalTrace.h):
// 30 ms frames in pairs every 60 ms through a path of 20 ms, with the
// jitter, order, loss and spike of each trace, played out as a channel
// plays them. Per trace, as ranges over the rounds (seeds):
//   late       frames that came after their turn, % of the frames that came
//   concealed  kMissing answers, % of the frames sent
//   delay      mean delay of a frame from its send time to its playout
//              (the buffer's part of mouth to ear, and the path's 20 ms)
//   target     mean target delay
//   stretched  frames played shorter or longer, % of the frames played
//   moved      how much the timeline moves: the change of delay between
//              frames played one after the other, summed, ms per second
//              of call (each move shifts what follows against what was
//              sent: what a listener hears as a stumble)
//   back       spike traces: time from the end of the spike until every
//              500 ms from then on has a mean delay within 20 ms of the
//              delay before it (- : never)
// To compare with an earlier buffer, build that commit beside this one and
// run both benches (bench/call/callbench.py --variant does the same for
// whole calls).
//
// Usage: jitter_buffer_bench [rounds]   (default 5)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ArrivalTrace.h"

namespace {

using voe::media::test::PlayTrace;
using voe::media::test::TraceResult;
using voe::media::test::TraceSetup;

struct Range {
    std::vector<double> v;
    void Add(double x) { v.push_back(x); }
    std::string Text(const char* format) const
    {
        if (v.empty()) return "-";
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        char lo[32], med[32], hi[32];
        snprintf(lo, sizeof lo, format, s.front());
        snprintf(med, sizeof med, format, s[s.size() / 2]);
        snprintf(hi, sizeof hi, format, s.back());
        return std::string(lo) + " / " + med + " / " + hi;
    }
};

std::vector<TraceSetup> Traces()
{
    std::vector<TraceSetup> t;
    TraceSetup s;
    s.name = "clean";
    t.push_back(s);
    s.name = "uniform 0-40";
    s.jitter = TraceSetup::kUniform;
    s.jitterMs = 40;
    t.push_back(s);
    s.name = "uniform 0-100, reordering";
    s.jitterMs = 100;
    s.keepOrder = false;
    t.push_back(s);
    s.name = "Pareto 10 ms, shape 2";
    s.jitter = TraceSetup::kPareto;
    s.jitterMs = 10;
    s.paretoShape = 2.0;
    s.keepOrder = true;
    t.push_back(s);
    s.name = "Pareto 10 ms, shape 2, reordering";
    s.keepOrder = false;
    t.push_back(s);
    // The quality benchmark's Pareto cell (bench/quality/relay.py).
    s.name = "Pareto 10 ms, shape 1.5, reordering";
    s.paretoShape = 1.5;
    s.jitterCapMs = 400;
    t.push_back(s);
    s = TraceSetup();
    s.name = "3 % loss";
    s.lossPercent = 3;
    t.push_back(s);
    s = TraceSetup();
    s.name = "spike 800 ms for 2 s, jitter 0-20";
    s.callMs = 20000;
    s.jitter = TraceSetup::kUniform;
    s.jitterMs = 20;
    s.spikeFromMs = 8000;
    s.spikeLengthMs = 2000;
    s.spikeMs = 800;
    t.push_back(s);
    s.name = "spike 300 ms for 2 s, jitter 0-20";
    s.spikeMs = 300;
    t.push_back(s);
    // The quality benchmark's spike cell: no jitter besides.
    s.name = "spike 800 ms for 2 s, clean";
    s.jitter = TraceSetup::kNone;
    s.jitterMs = 0;
    s.spikeMs = 800;
    t.push_back(s);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    printf("%-36s %-20s %-20s %-16s %-16s %-20s %-16s %s\n", "trace (min / median / max)", "late %", "concealed %",
           "delay ms", "target ms", "stretched %", "moved ms/s", "back ms");
    for (TraceSetup setup : Traces()) {
        Range late, concealed, delay, target, back, stretched, moved;
        const bool spike = setup.spikeLengthMs > 0;
        for (int round = 0; round < rounds; ++round) {
            setup.seed = 1000 + round;
            const TraceResult r = PlayTrace(setup);
            late.Add(r.LatePercent());
            stretched.Add(100.0 * (r.stats.framesShortened + r.stats.framesLengthened) / std::max(1, r.framesPlayed));
            concealed.Add(r.ConcealedPercent());
            moved.Add(r.MovedMsPerSecond(setup.callMs));
            const int from = 3000, to = spike ? setup.spikeFromMs : setup.callMs;
            delay.Add(r.MeanDelay(from, to));
            double sum = 0;
            for (int i = from / 10; i < to / 10; ++i) sum += r.targets[i];
            target.Add(sum / (to / 10 - from / 10));
            if (spike) {
                const int end = setup.spikeFromMs + setup.spikeLengthMs;
                back.Add(r.BackAfter(end, setup.callMs, r.MeanDelay(from, setup.spikeFromMs), 20));
            }
        }
        printf("%-36s %-20s %-20s %-16s %-16s %-20s %-16s %s\n", setup.name, late.Text("%.2f").c_str(),
               concealed.Text("%.2f").c_str(), delay.Text("%.0f").c_str(), target.Text("%.0f").c_str(),
               stretched.Text("%.1f").c_str(), moved.Text("%.0f").c_str(), spike ? back.Text("%.0f").c_str() : "");
    }
    return 0;
}
