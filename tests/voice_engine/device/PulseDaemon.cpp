#include "PulseDaemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace voetest {

namespace {

const char* const kRaw[] = {"--raw", "--format=s16le", "--rate=16000", "--channels=1"};

std::vector<std::string> Pacat(const std::string& mode, const std::string& device, int latencyMs) {
    std::vector<std::string> a = {"pacat", mode};
    a.insert(a.end(), std::begin(kRaw), std::end(kRaw));
    a.push_back("--latency-msec=" + std::to_string(latencyMs));
    a.push_back("--device=" + device);
    return a;
}

}  // namespace

PulseDaemon::PulseDaemon(const std::vector<std::string>& sinks) : sinks_(sinks) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/rtvoice-pulse-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) folder_ = name.data();
    std::ofstream(folder_ + "/client.conf") << "autospawn = no\n";
    setenv("PULSE_SERVER", ("unix:" + folder_ + "/pulse.sock").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (folder_ + "/client.conf").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
    setenv("PULSE_STATE_PATH", folder_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("HOME", folder_.c_str(), 1);
}

PulseDaemon::~PulseDaemon() {
    for (pid_t p : helpers_) Reap(p, SIGKILL);
    Stop();
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
}

pid_t PulseDaemon::Spawn(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string log = output.empty() ? folder_ + "/helpers.log" : output;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Dies with the test process, whatever ends it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void PulseDaemon::Reap(pid_t pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    int status;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

bool PulseDaemon::Start() {
    if (folder_.empty()) return false;
    {
        std::ofstream script(folder_ + "/daemon.pa");
        script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << folder_ << "/pulse.sock\n";
        for (const std::string& sink : sinks_)
            script << "load-module module-null-sink sink_name=" << sink
                   << " rate=16000 channels=1 sink_properties=device.description=" << sink << "\n";
    }
    server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--log-target=stderr", "-F", folder_ + "/daemon.pa"},
                    folder_ + "/daemon.log");
    int rc = 1;
    for (int i = 0; i < 250 && rc != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Pactl("info", &rc);
    }
    if (rc != 0) return false;
    for (const std::string& sink : sinks_) {
        std::vector<std::string> a = Pacat("--playback", sink, 200);
        a.push_back("/dev/zero");
        keepAlive_.push_back(Spawn(a, ""));
    }
    // A null sink's first block after loading lasts 2 s whatever its streams
    // ask for; a stream that starts within it waits for its end. Wait until
    // every monitor has delivered audio to a low-latency recording.
    std::vector<pid_t> probes;
    auto probe = [&](size_t i) {
        std::vector<std::string> a = Pacat("--record", sinks_[i] + ".monitor", 20);
        a.push_back(folder_ + "/warm" + std::to_string(i) + ".raw");
        return Spawn(a, "");
    };
    for (size_t i = 0; i < sinks_.size(); ++i) probes.push_back(probe(i));
    bool warm = false;
    for (int i = 0; i < 1000 && !warm; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A probe that could not connect (a busy server) is started again.
        for (size_t k = 0; k < probes.size(); ++k) {
            int status;
            if (waitpid(probes[k], &status, WNOHANG) == probes[k]) probes[k] = probe(k);
        }
        warm = true;
        for (size_t k = 0; k < sinks_.size(); ++k) {
            struct stat st;
            const std::string file = folder_ + "/warm" + std::to_string(k) + ".raw";
            if (stat(file.c_str(), &st) != 0 || st.st_size == 0) warm = false;
        }
    }
    for (pid_t p : probes) Reap(p, SIGKILL);
    return warm;
}

void PulseDaemon::Stop() {
    for (pid_t p : keepAlive_) Reap(p, SIGKILL);
    keepAlive_.clear();
    Reap(server_, SIGKILL);
    server_ = -1;
    unlink((folder_ + "/pulse.sock").c_str());
}

std::string PulseDaemon::Pactl(const std::string& arguments, int* rc) {
    std::string out;
    FILE* p = popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) {
        if (rc) *rc = -1;
        return out;
    }
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = pclose(p);
    if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

int PulseDaemon::AddSink(const std::string& name) {
    int rc = 1;
    const std::string out = Pactl("load-module module-null-sink sink_name=" + name +
                                      " rate=16000 channels=1 sink_properties=device.description=" + name,
                                  &rc);
    return rc == 0 ? std::atoi(out.c_str()) : -1;
}

bool PulseDaemon::RemoveModule(int module) {
    int rc = 1;
    Pactl("unload-module " + std::to_string(module), &rc);
    return rc == 0;
}

pid_t PulseDaemon::Play(const std::string& sink, const std::vector<int16_t>& samples) {
    const std::string file = folder_ + "/play" + std::to_string(files_++) + ".raw";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    std::vector<std::string> a = Pacat("--playback", sink, 30);
    a.push_back(file);
    const pid_t pid = Spawn(a, "");
    helpers_.push_back(pid);
    return pid;
}

pid_t PulseDaemon::Record(const std::string& source, const std::string& file) {
    std::vector<std::string> a = Pacat("--record", source, 20);
    a.push_back(folder_ + "/" + file);
    const pid_t pid = Spawn(a, "");
    helpers_.push_back(pid);
    return pid;
}

void PulseDaemon::Finish(pid_t helper) {
    Reap(helper, SIGINT);
    helpers_.erase(std::remove(helpers_.begin(), helpers_.end(), helper), helpers_.end());
}

std::vector<int16_t> PulseDaemon::Samples(const std::string& file) const {
    std::ifstream in(folder_ + "/" + file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::copy(bytes.begin(), bytes.begin() + samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

}  // namespace voetest
