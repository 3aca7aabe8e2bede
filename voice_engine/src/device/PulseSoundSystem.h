// The sound system on Linux: a PulseAudio server (or PipeWire's pulse
// server), through libpulse's threaded main loop.
//
// One connection per process, on libpulse's own thread. It lists sources
// (microphones, including the monitors of sinks) and sinks (speakers),
// follows the server's events (a device added or removed, the default
// changed) and, when the server goes away, tries again every 500 ms. Each
// open device is one stream of 16 kHz mono 16-bit audio: capture in 10 ms
// fragments, playout with a 40 ms target length and 10 ms requests (a
// smaller target, or larger requests against it, were seen to make client
// and server spin). The FIFOs follow the media thread's burst, which it
// tells each device at each wake. See SoundSystem.h for what a stream does
// when its device goes away.
#ifndef VOICE_ENGINE_DEVICE_PULSESOUNDSYSTEM_H
#define VOICE_ENGINE_DEVICE_PULSESOUNDSYSTEM_H

#include <memory>

#include "SoundSystem.h"

namespace voe {

// How a stream is set up on the server and how its FIFO is kept.
struct PulseStreamSettings {
    // Levels for bursts of 60 ms whatever the engine's wake, playout only on
    // the server's requests (padded with silence while priming): the
    // settings before the streams followed the engine's wake, kept for the
    // device benchmark's comparison.
    bool fixedBursts = false;
    unsigned targetMs = 0;    // playout target length
    unsigned requestMs = 0;   // playout request size
    unsigned fragmentMs = 0;  // capture fragment
    unsigned marginMs = 0;    // playout: silence ahead of the first burst; capture: surplus kept
    bool adjustLatency = true;
    static PulseStreamSettings Fixed();
    static PulseStreamSettings Tuned();  // the default
};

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
    SoundStreamCounts Counts() override;
    // Streams opened from now on use these (the device benchmark compares).
    void SetStreamSettings(const PulseStreamSettings& settings);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_DEVICE_PULSESOUNDSYSTEM_H
