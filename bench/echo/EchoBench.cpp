// Echo returned to A through B's looped-back speaker and microphone, on a
// private pulseaudio's 16 kHz null sinks (tests/voice_engine/device/
// EchoPathCall.h): per call the echo back at A relative to A's speech over
// seconds 4-end and the worst 2 s window after the first 4 s; with double
// talk also B's speech at A (envelope match in B's windows) and the echo in
// the windows where only A speaks. Then min / median / max over the rounds.
// ERLE is the same path's echo with echo control off less that with it on.
//   echo_bench [--rounds N] [--seconds S] [--paths loop30,loop50,loop100,fixed50,straight]
//              [--ec on|off|both] [--double] [--single]
// Without --double or --single both kinds of call run. A benchmark: it
// prints figures and judges none.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EchoPathCall.h"

using namespace voetest::echopath;

namespace {

bool ParsePath(const std::string& name, Path& p) {
    if (name == "straight") {
        p.kind = Path::kStraight;
        return true;
    }
    p.kind = Path::kLoopback;
    if (name.rfind("loop", 0) == 0) {
        p.rateAdjusted = true;
        p.latencyMs = std::atoi(name.c_str() + 4);
    } else if (name.rfind("fixed", 0) == 0) {
        p.rateAdjusted = false;
        p.latencyMs = std::atoi(name.c_str() + 5);
    } else {
        return false;
    }
    return p.latencyMs > 0;
}

std::string Range(std::vector<double> v, const char* format = "%.1f / %.1f / %.1f") {
    if (v.empty()) return "-";
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, format, v.front(), v[v.size() / 2], v.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3, seconds = 20;
    std::string paths = "loop30,loop50,loop100,fixed50,straight", ec = "both";
    bool single = true, dbl = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--rounds") rounds = std::atoi(next().c_str());
        else if (a == "--seconds") seconds = std::atoi(next().c_str());
        else if (a == "--paths") paths = next();
        else if (a == "--ec") ec = next();
        else if (a == "--double") single = false;
        else if (a == "--single") dbl = false;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    std::vector<Path> list;
    std::stringstream names(paths);
    for (std::string n; std::getline(names, n, ',');) {
        Path p;
        if (!ParsePath(n, p)) {
            std::fprintf(stderr, "unknown path %s\n", n.c_str());
            return 2;
        }
        list.push_back(p);
    }
    std::vector<bool> ecs;
    if (ec != "on") ecs.push_back(false);
    if (ec != "off") ecs.push_back(true);
    std::vector<bool> talks;
    if (single) talks.push_back(false);
    if (dbl) talks.push_back(true);

    webrtc::VoEHost::ClearDevices();
    webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
    voetest::PulseDaemon daemon(Sinks());
    if (!daemon.Start()) {
        std::fprintf(stderr, "pulseaudio did not start; see %s/daemon.log\n", daemon.Folder().c_str());
        return 1;
    }
    // key: path, ec, talk -> figures over rounds
    struct Figures {
        std::vector<double> returned, worst, match, farOnly, cpu;
    };
    std::map<std::string, Figures> all;
    for (int round = 0; round < rounds; ++round)
        for (const Path& p : list)
            for (bool talk : talks)
                for (bool on : ecs) {
                    Setup s;
                    s.path = p;
                    s.echoControl = on;
                    s.doubleTalk = talk;
                    s.seconds = seconds;
                    s.seedA = 21 + round;
                    s.seedB = 57 + round;
                    // The process's CPU over the call (both engines, the
                    // studio's streams and the pulse thread; not the server).
                    timespec cpu0, cpu1, wall0, wall1;
                    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
                    clock_gettime(CLOCK_MONOTONIC, &wall0);
                    const Result r = Run(daemon, s);
                    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
                    clock_gettime(CLOCK_MONOTONIC, &wall1);
                    auto seconds = [](const timespec& a, const timespec& b) {
                        return double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec);
                    };
                    const double cpu = 100 * seconds(cpu0, cpu1) / std::max(seconds(wall0, wall1), 1e-3);
                    const std::string key = p.Name() + (talk ? " double" : " single") + (on ? " ec on " : " ec off");
                    if (!r.usable) {
                        std::printf("round %d %s: the call did not start\n", round, key.c_str());
                        continue;
                    }
                    std::string windows;
                    for (double w : r.windowDb) {
                        char t[16];
                        std::snprintf(t, sizeof t, " %.0f", w);
                        windows += t;
                    }
                    std::printf("round %d %-24s returned %6.1f dB, worst window %6.1f dB [%s ]", round, key.c_str(),
                                r.returnedDb, r.worstWindowDb, windows.c_str());
                    if (talk) std::printf(", near match %.2f at %d ms, far only %.1f dB", r.nearMatch, r.nearLagMs, r.farOnlyDb);
                    std::printf(", faults %llu/%llu/%llu/%llu, cpu %.2f %%\n", r.underflows, r.shortReads, r.dry, r.skipped,
                                cpu);
                    std::fflush(stdout);
                    Figures& f = all[key];
                    f.returned.push_back(r.returnedDb);
                    f.worst.push_back(r.worstWindowDb);
                    f.cpu.push_back(cpu);
                    if (talk) f.match.push_back(r.nearMatch), f.farOnly.push_back(r.farOnlyDb);
                }
    std::printf("\nmin / median / max over %d rounds of %d s (dB relative to A's speech)\n", rounds, seconds);
    for (const auto& entry : all) {
        const Figures& f = entry.second;
        std::printf("%-24s returned %s, worst window %s, cpu %s %%", entry.first.c_str(), Range(f.returned).c_str(),
                    Range(f.worst).c_str(), Range(f.cpu, "%.2f / %.2f / %.2f").c_str());
        if (!f.match.empty())
            std::printf(", near match %s, far only %s", Range(f.match, "%.2f / %.2f / %.2f").c_str(), Range(f.farOnly).c_str());
        std::printf("\n");
    }
    return 0;
}
