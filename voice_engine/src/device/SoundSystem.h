// The machine's sound system as the engine sees it: the microphones and
// speakers it offers now, each with a name for people (the description) and
// an id that stays the same (the server's name of the device), and streams
// of 10 ms blocks at 16 kHz mono on one of them or on the system's default.
//
// A backend runs its own thread; a stream hands audio to and from the
// engine's media thread through a SampleFifo, so that Read and Write never
// wait for the sound server. When the device of a stream goes away the
// stream reports itself unusable, reads silence and drops what it is given;
// a stream on the default follows the default, and every stream comes back
// when its device (or the server) does.
//
// Where there is no sound system (no server answers, or the platform has no
// backend), Present() is false and the engine runs on registered devices.
#ifndef VOICE_ENGINE_DEVICE_SOUNDSYSTEM_H
#define VOICE_ENGINE_DEVICE_SOUNDSYSTEM_H

#include <memory>
#include <string>
#include <vector>

#include "AudioDevice.h"

namespace voe {

struct SoundDeviceInfo {
    std::string name;  // the description, as people know the device
    std::string id;    // the server's own name of the device
};

// What went wrong in the streams' timing since the process started, summed
// over all streams (tests and benchmarks report it).
struct SoundStreamCounts {
    unsigned long long underflows = 0;      // the server ran out of audio to play (or lost captured audio)
    unsigned long long shortReads = 0;      // a capture read found less than a block
    unsigned long long playoutDry = 0;      // playout ran dry and was padded with silence
    unsigned long long skippedSamples = 0;  // dropped to bound the latency
};

class SoundSystem {
public:
    // The process's sound system, set up on first use: PulseAudio on Linux,
    // WASAPI on Windows, none elsewhere. Never destroyed: its thread may outlive engines
    // up to the process's exit.
    static SoundSystem& Instance();

    virtual ~SoundSystem() {}
    // Whether a sound server has been reached since the process started; it
    // stays true while the server is away, so that device indices keep their
    // meaning across a server restart.
    virtual bool Present() = 0;
    // Whether the server answers now.
    virtual bool Connected() = 0;
    virtual std::vector<SoundDeviceInfo> Microphones() = 0;
    virtual std::vector<SoundDeviceInfo> Speakers() = 0;
    // A stream on the device with this id, or on the default for an empty
    // id. Waits (briefly) until the stream runs or fails, so that its status
    // is known when this returns; never null.
    virtual std::unique_ptr<RecordingDevice> OpenMicrophone(const std::string& id) = 0;
    virtual std::unique_ptr<PlayoutDevice> OpenSpeaker(const std::string& id) = 0;
    virtual SoundStreamCounts Counts() { return SoundStreamCounts(); }
};

// The stand-in where the platform has no sound system: nothing present.
class NoSoundSystem : public SoundSystem {
public:
    bool Present() override { return false; }
    bool Connected() override { return false; }
    std::vector<SoundDeviceInfo> Microphones() override { return {}; }
    std::vector<SoundDeviceInfo> Speakers() override { return {}; }
    std::unique_ptr<RecordingDevice> OpenMicrophone(const std::string& id) override;
    std::unique_ptr<PlayoutDevice> OpenSpeaker(const std::string& id) override;
};

}  // namespace voe

#endif  // VOICE_ENGINE_DEVICE_SOUNDSYSTEM_H
