// CPU of the sound device layer per call end, against a private pulseaudio
// server's null sinks, side by side in each round:
// - one engine in real time whose channel sends Opus to itself, on
//   registered devices (a memory microphone, a null speaker) and on the
//   sound devices (the engine's own settings): the whole process, its
//   libpulse threads (voe-pulse), the server;
// - the device layer alone, as the media thread drives it (a wake's burst
//   read from a monitor and written to a sink every wake), with the streams'
//   fixed settings of before (levels for 60 ms bursts, playout on the
//   server's requests only) and with today's.
// Reported per second, in % of one core, with the wake-ups per second of
// voe-pulse and the streams' timing faults (server underflows, short
// capture reads) in the round; then min / median / max over the rounds.
//   device_cpu_bench [ROUNDS] [SECONDS] [TICKS_PER_WAKE] [TARGET,REQUEST,FRAGMENT,MARGIN,ADJUST]
// The last argument tries other settings (in ms; ADJUST 0 or 1 for
// PA_STREAM_ADJUST_LATENCY) in place of today's in the device layer's run.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "PulseDaemon.h"
#include "device/PulseSoundSystem.h"
#include "SpeechLikeSignal.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace {

double TicksToSeconds(unsigned long long ticks) { return double(ticks) / double(sysconf(_SC_CLK_TCK)); }

// utime + stime of /proc/.../stat, in seconds.
double StatCpu(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return TicksToSeconds(utime + stime);
}

// Calls f with the /proc path of each thread of this process named name.
template <typename F>
void ForEachThreadNamed(const char* name, F f) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string n;
        std::getline(comm, n);
        if (n == name) f(task);
    }
    closedir(dir);
}

// Time on a CPU of the threads of that name, in seconds: schedstat's
// nanoseconds (stat's ticks of 10 ms are too coarse for a thread that
// runs a few ms per second).
double ThreadCpu(const char* name) {
    double total = 0;
    ForEachThreadNamed(name, [&](const std::string& task) {
        std::ifstream in(task + "/schedstat");
        unsigned long long ns = 0;
        if (in >> ns) {
            total += ns / 1e9;
        } else {
            total += StatCpu(task + "/stat");
        }
    });
    return total;
}

// Voluntary context switches of the threads of that name: its wake-ups.
long ThreadWakeups(const char* name) {
    long total = 0;
    ForEachThreadNamed(name, [&](const std::string& task) {
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0) total += std::atol(line.c_str() + 24);
    });
    return total;
}

double ProcessCpu() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Loopback : public webrtc::Transport {
public:
    webrtc::VoENetwork* network = nullptr;
    int channel = -1;
    int SendPacket(int, const void* data, int len) override {
        network->ReceivedRTPPacket(channel, data, static_cast<unsigned int>(len));
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
};

struct Figures {
    double process, pulse, server, pulseWakeups, mediaWakeups;
    unsigned long long underflows, shortReads;
};

// The figures of what runs between Begin and End.
class Meter {
public:
    explicit Meter(pid_t server) : server_(server) {}
    void Begin() {
        p0_ = ProcessCpu(), t0_ = ThreadCpu("voe-pulse");
        w0_ = ThreadWakeups("voe-pulse"), m0_ = ThreadWakeups("voe-media");
        s0_ = ServerCpu();
        start_ = std::chrono::steady_clock::now();
    }
    Figures End() {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        Figures f = {};
        f.process = 100 * (ProcessCpu() - p0_) / wall;
        f.pulse = 100 * (ThreadCpu("voe-pulse") - t0_) / wall;
        f.pulseWakeups = (ThreadWakeups("voe-pulse") - w0_) / wall;
        f.mediaWakeups = (ThreadWakeups("voe-media") - m0_) / wall;
        f.server = 100 * (ServerCpu() - s0_) / wall;
        return f;
    }

private:
    // Every thread of the server, from schedstat (its stat's 10 ms ticks
    // are too coarse for a few seconds of a server at 1-2 %).
    double ServerCpu() const {
        if (server_ <= 0) return 0;
        const std::string tasks = "/proc/" + std::to_string(server_) + "/task";
        double total = 0;
        DIR* dir = opendir(tasks.c_str());
        if (dir == nullptr) return 0;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (in >> ns) total += ns / 1e9;
        }
        closedir(dir);
        return total;
    }
    pid_t server_;
    double p0_ = 0, t0_ = 0, s0_ = 0;
    long w0_ = 0, m0_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// The device layer alone, on this process's own copy of the sound system
// (the engine's is inside the shared engine): src.monitor to src, in the
// media thread's bursts.
Figures RunDevices(const voe::PulseStreamSettings& settings, int seconds, unsigned int burst, pid_t server) {
    auto& pulse = static_cast<voe::PulseSoundSystem&>(voe::SoundSystem::Instance());
    pulse.SetStreamSettings(settings);
    const std::vector<int16_t> speech = voe::media::test::SpeechLikeSignal(5, 9000).Take(16000 * 4);
    std::unique_ptr<voe::RecordingDevice> mic = pulse.OpenMicrophone("src.monitor");
    std::unique_ptr<voe::PlayoutDevice> speaker = pulse.OpenSpeaker("src");
    Meter meter(server);
    voe::SoundStreamCounts c0;
    Figures f = {};
    std::thread media([&] {
        auto next = std::chrono::steady_clock::now();
        const auto warm = next + std::chrono::milliseconds(500);
        const auto end = warm + std::chrono::seconds(seconds);
        bool measuring = false;
        size_t at = 0;
        while (next < end) {
            next += std::chrono::milliseconds(10 * burst);
            std::this_thread::sleep_until(next);
            if (!measuring && next >= warm) {
                measuring = true;
                c0 = pulse.Counts();
                meter.Begin();
            }
            mic->Wake(burst);
            speaker->Wake(burst);
            for (unsigned int i = 0; i < burst; ++i) {
                int16_t block[voe::kBlockSamples];
                mic->Read(block);
                if (at + voe::kBlockSamples > speech.size()) at = 0;
                speaker->Write(speech.data() + at);
                at += voe::kBlockSamples;
            }
        }
        f = meter.End();
    });
    media.join();
    const voe::SoundStreamCounts c1 = pulse.Counts();
    f.underflows = c1.underflows - c0.underflows;
    f.shortReads = c1.shortReads - c0.shortReads;
    return f;
}

Figures RunCall(bool sound, int seconds, pid_t server) {
    using namespace webrtc;
    VoESoundStreamFaults c0, c1;
    VoEHost::GetSoundStreamFaults(c0);
    VoEHost::ClearDevices();
    int mic = 0, speaker = 0;
    const std::vector<int16_t> speech = voe::media::test::SpeechLikeSignal(5, 9000).Take(16000 * 4);
    if (!sound) {
        mic = VoEHost::AddMemoryMicrophone(speech.data(), static_cast<int>(speech.size()), true);
        speaker = VoEHost::AddNullSpeaker();
    } else {
        mic = 2;      // 0 default, 1 out.monitor, 2 src.monitor
        speaker = 2;  // 0 default, 1 out, 2 src
    }
    VoiceEngine* engine = VoiceEngine::Create();
    VoEBase* base = VoEBase::GetInterface(engine);
    VoEHardware* hw = VoEHardware::GetInterface(engine);
    VoENetwork* net = VoENetwork::GetInterface(engine);
    hw->SetRecordingDevice(mic);
    hw->SetPlayoutDevice(speaker);
    base->Init();
    Loopback loop;
    loop.network = net;
    loop.channel = base->CreateChannel();
    net->RegisterExternalTransport(loop.channel, loop);
    base->StartPlayout(loop.channel);
    base->StartSend(loop.channel);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Meter meter(server);
    meter.Begin();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Figures f = meter.End();
    VoEHost::GetSoundStreamFaults(c1);
    f.underflows = c1.underflows - c0.underflows;
    f.shortReads = c1.shortReads - c0.shortReads;
    base->StopSend(loop.channel);
    net->DeRegisterExternalTransport(loop.channel);
    base->Release();
    hw->Release();
    net->Release();
    VoiceEngine::Delete(engine, true);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    // Both calls at the same wake, so that only the devices differ (left to
    // itself the engine would wake once per packet on registered devices).
    webrtc::VoEHost::SetTicksPerWake(argc > 3 ? static_cast<unsigned int>(std::atoi(argv[3])) : 3u);
    voetest::PulseDaemon daemon({"out", "src"});
    if (!daemon.Start()) {
        std::fprintf(stderr, "pulseaudio did not start\n");
        return 1;
    }
    // The server's idle cost with its keep-alive streams, for reference.
    const std::string stat = "/proc/" + std::to_string(daemon.Server()) + "/stat";
    const double idle0 = StatCpu(stat);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("server idle with keep-alive streams: %.2f %%\n", 100 * (StatCpu(stat) - idle0) / seconds);
    const unsigned int burst = webrtc::VoEHost::GetTicksPerWake();
    voe::PulseStreamSettings tried = voe::PulseStreamSettings::Tuned();
    unsigned t, q, g, m, adjust;
    if (argc > 4 && std::sscanf(argv[4], "%u,%u,%u,%u,%u", &t, &q, &g, &m, &adjust) == 5) {
        tried.targetMs = t, tried.requestMs = q, tried.fragmentMs = g, tried.marginMs = m;
        tried.adjustLatency = adjust != 0;
        std::printf("device layer tried: target %u ms, requests %u ms, fragments %u ms, margin %u ms%s\n", t, q, g, m,
                    adjust ? ", adjust latency" : "");
    }
    const struct {
        const char* name;
        voe::PulseStreamSettings settings;
    } layers[] = {{"fixed", voe::PulseStreamSettings::Fixed()}, {"today", tried}};
    std::printf("%u ticks per wake; %% of a core (wake-ups/s of voe-pulse; underflows, short reads)\n", burst);
    std::printf("round | engine, registered devices: process | engine on sound devices: process voe-pulse server");
    for (const auto& l : layers) std::printf(" | device layer, %s: voe-pulse server", l.name);
    std::printf("\n");
    std::vector<std::vector<Figures>> seen(2 + std::size(layers));
    for (int r = 0; r < rounds; ++r) {
        const Figures a = RunCall(false, seconds, daemon.Server());
        const Figures b = RunCall(true, seconds, daemon.Server());
        seen[0].push_back(a);
        seen[1].push_back(b);
        std::printf("%5d | %6.2f %% | %5.2f %% %5.3f %% %5.2f %% (%3.0f; %llu, %llu)", r + 1, a.process, b.process,
                    b.pulse, b.server, b.pulseWakeups, b.underflows, b.shortReads);
        for (size_t k = 0; k < std::size(layers); ++k) {
            const Figures d = RunDevices(layers[k].settings, seconds, burst, daemon.Server());
            seen[2 + k].push_back(d);
            std::printf(" | %5.3f %% %5.2f %% (%3.0f; %llu, %llu)", d.pulse, d.server, d.pulseWakeups, d.underflows,
                        d.shortReads);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    // min / median / max over the rounds, each figure on its own.
    auto range = [&](size_t column, double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : seen[column]) v.push_back(f.*field);
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.3f / %.3f / %.3f", v.front(), v[v.size() / 2], v.back());
        return std::string(text);
    };
    std::printf("min / median / max over %d rounds:\n", rounds);
    std::printf("engine, registered devices: process %s %%\n", range(0, &Figures::process).c_str());
    std::printf("engine on sound devices: process %s %%, voe-pulse %s %% at %s wake-ups/s, server %s %%\n",
                range(1, &Figures::process).c_str(), range(1, &Figures::pulse).c_str(),
                range(1, &Figures::pulseWakeups).c_str(), range(1, &Figures::server).c_str());
    for (size_t k = 0; k < std::size(layers); ++k) {
        unsigned long long under = 0, shortReads = 0;
        for (const Figures& f : seen[2 + k]) under += f.underflows, shortReads += f.shortReads;
        std::printf("device layer, %s: voe-pulse %s %% at %s wake-ups/s, server %s %%; underflows %llu, short reads "
                    "%llu in all\n",
                    layers[k].name, range(2 + k, &Figures::pulse).c_str(), range(2 + k, &Figures::pulseWakeups).c_str(),
                    range(2 + k, &Figures::server).c_str(), under, shortReads);
    }
    return 0;
}
