// The sound system on Linux: a PulseAudio server (or PipeWire's pulse
// server), through libpulse's threaded main loop.
//
// One connection per process, on libpulse's own thread. It lists sources
// (microphones, including the monitors of sinks) and sinks (speakers),
// follows the server's events (a device added or removed, the default
// changed) and, when the server goes away, tries again every 500 ms. Each
// open device is one stream of 16 kHz mono 16-bit audio: capture in 10 ms
// fragments, playout with a 30 ms target length and 10 ms requests (below
// about 20 ms client and server were seen to spin). See SoundSystem.h for
// what a stream does when its device goes away.
#ifndef VOICE_ENGINE_DEVICE_PULSESOUNDSYSTEM_H
#define VOICE_ENGINE_DEVICE_PULSESOUNDSYSTEM_H

#include <memory>

#include "SoundSystem.h"

namespace voe {

class PulseSoundSystem : public SoundSystem {
public:
    // Connects and waits (at most about 2 s) for the first answer, so that
    // Present() is known at once; a missing server answers at once.
    PulseSoundSystem();
    ~PulseSoundSystem() override;

    bool Present() override;
    bool Connected() override;
    std::vector<SoundDeviceInfo> Microphones() override;
    std::vector<SoundDeviceInfo> Speakers() override;
    std::unique_ptr<RecordingDevice> OpenMicrophone(const std::string& id) override;
    std::unique_ptr<PlayoutDevice> OpenSpeaker(const std::string& id) override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_DEVICE_PULSESOUNDSYSTEM_H
