// A private PulseAudio server for tests on machines without sound: null
// sinks at 16 kHz mono (whose monitors give back what was played into
// them, sample for sample), a keep-alive stream per sink (an idle null sink
// runs in 2 s blocks, so a new stream would wait that long for its first
// data), everything in a fresh temporary folder. The server and every
// helper process are stopped by their process ids when the object goes (and
// die with the test process if it crashes); the folder is removed.
//
// Constructing it points this process's libpulse at the private server
// (PULSE_SERVER and friends): construct it before the engine first looks
// for a sound system.
#ifndef TESTS_VOICE_ENGINE_DEVICE_PULSEDAEMON_H
#define TESTS_VOICE_ENGINE_DEVICE_PULSEDAEMON_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace voetest {

class PulseDaemon {
public:
    explicit PulseDaemon(const std::vector<std::string>& sinks);
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Starts the server with its sinks and their keep-alive streams and
    // waits until it answers; false if it never does.
    bool Start();
    // Kills the server and its keep-alive streams (SIGKILL: as a crash).
    void Stop();

    // Runs pactl with these arguments; its output, and rc its exit code.
    std::string Pactl(const std::string& arguments, int* rc = nullptr);
    // Loads another null sink; its module index, or -1.
    int AddSink(const std::string& name);
    bool RemoveModule(int module);

    // Plays samples (16 kHz mono) into a sink; the helper's process id.
    pid_t Play(const std::string& sink, const std::vector<int16_t>& samples);
    // Records a source into a file of the folder until Finish.
    pid_t Record(const std::string& source, const std::string& file);
    // Stops a helper (SIGINT, then waits); the samples of a recording.
    void Finish(pid_t helper);
    std::vector<int16_t> Samples(const std::string& file) const;

    const std::string& Folder() const { return folder_; }

private:
    pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output);
    void Reap(pid_t pid, int signal);

    std::string folder_;
    std::vector<std::string> sinks_;
    pid_t server_ = -1;

public:
    pid_t Server() const { return server_; }

private:
    std::vector<pid_t> keepAlive_;
    std::vector<pid_t> helpers_;
    int files_ = 0;
};

}  // namespace voetest

#endif  // TESTS_VOICE_ENGINE_DEVICE_PULSEDAEMON_H
