// CPU of the sound device layer per call end: one engine in real time whose
// channel sends Opus to itself, on registered devices (a memory microphone,
// a null speaker), then on a private pulseaudio server's null sinks with the
// streams' fixed settings of before (levels for 60 ms bursts, playout on the
// server's requests only) and with today's, side by side in each round.
// Reported per second of call, in % of one core: the whole process, its
// libpulse thread (voe-pulse), and the server; the wake-ups of voe-pulse
// and of the media thread; and the streams' timing faults (server
// underflows, short capture reads) in the round.
//   device_cpu_bench [ROUNDS] [SECONDS] [TICKS_PER_WAKE]
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

Figures RunCall(bool sound, int seconds, pid_t server) {
    using namespace webrtc;
    const voe::SoundStreamCounts c0 = voe::SoundSystem::Instance().Counts();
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
    const double p0 = ProcessCpu(), t0 = ThreadCpu("voe-pulse");
    const long w0 = ThreadWakeups("voe-pulse"), m0 = ThreadWakeups("voe-media");
    const double s0 = server > 0 ? StatCpu("/proc/" + std::to_string(server) + "/stat") : 0;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures f;
    f.process = 100 * (ProcessCpu() - p0) / wall;
    f.pulse = 100 * (ThreadCpu("voe-pulse") - t0) / wall;
    f.pulseWakeups = (ThreadWakeups("voe-pulse") - w0) / wall;
    f.mediaWakeups = (ThreadWakeups("voe-media") - m0) / wall;
    f.server = server > 0 ? 100 * (StatCpu("/proc/" + std::to_string(server) + "/stat") - s0) / wall : 0;
    const voe::SoundStreamCounts c1 = voe::SoundSystem::Instance().Counts();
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
    if (argc > 3) webrtc::VoEHost::SetTicksPerWake(static_cast<unsigned int>(std::atoi(argv[3])));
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
    auto& pulse = static_cast<voe::PulseSoundSystem&>(voe::SoundSystem::Instance());
    std::printf("%u ticks per wake; per call end, %% of a core (wake-ups/s; underflows, short reads)\n",
                webrtc::VoEHost::GetTicksPerWake());
    std::printf("round  registered |  fixed: process voe-pulse server (wakes pulse/media; faults) |  tuned: "
                "process voe-pulse server (wakes pulse/media; faults)\n");
    for (int r = 0; r < rounds; ++r) {
        const Figures a = RunCall(false, seconds, daemon.Server());
        pulse.SetStreamSettings(voe::PulseStreamSettings::Fixed());
        const Figures b = RunCall(true, seconds, daemon.Server());
        pulse.SetStreamSettings(voe::PulseStreamSettings::Tuned());
        const Figures c = RunCall(true, seconds, daemon.Server());
        std::printf("%5d  %8.2f %%  |  %5.2f %% %5.3f %% %5.2f %% (%3.0f/%2.0f; %llu, %llu)  |  %5.2f %% %5.3f %% %5.2f %% "
                    "(%3.0f/%2.0f; %llu, %llu)\n",
                    r + 1, a.process, b.process, b.pulse, b.server, b.pulseWakeups, b.mediaWakeups, b.underflows,
                    b.shortReads, c.process, c.pulse, c.server, c.pulseWakeups, c.mediaWakeups, c.underflows,
                    c.shortReads);
        std::fflush(stdout);
    }
    return 0;
}
