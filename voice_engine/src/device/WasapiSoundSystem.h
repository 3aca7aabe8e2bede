// The sound system on Windows: WASAPI (Core Audio) in shared mode.
//
// A thread of its own lists the active capture and render endpoints
// (friendly name, endpoint id) and follows IMMNotificationClient (devices
// added, removed, changed state, a new default). "Default" is the default
// endpoint of the communications role. Each open device is an event-driven
// stream on a thread of its own; it asks for 16 kHz mono 16-bit with the
// system's conversion, and where that is refused runs in the endpoint's
// mix format, mixed down to mono (or copied to every channel) and
// resampled to 16 kHz. The FIFOs follow the media thread's burst, which it
// tells each device at each wake (StreamLevels.h): playout hands a burst
// to the endpoint as soon as it is written, behind 20 ms of silence at the
// start and after the endpoint ran out; capture drops what it always holds
// beyond a burst and 20 ms, playout what it always holds beyond a burst,
// 20 ms and the endpoint's period. A stream whose endpoint goes away
// (an error such as AUDCLNT_E_DEVICE_INVALIDATED, or 3 s without audio
// moving) has the endpoints listed again and tries again every 500 ms (a
// stream on the default: on the new default). See SoundSystem.h for what
// the engine sees meanwhile.
#ifndef VOICE_ENGINE_DEVICE_WASAPISOUNDSYSTEM_H
#define VOICE_ENGINE_DEVICE_WASAPISOUNDSYSTEM_H

#include <memory>

#include "SoundSystem.h"

namespace voe {

class WasapiSoundSystem : public SoundSystem {
public:
    // Lists the endpoints and waits (at most about 2 s) for the first list.
    WasapiSoundSystem();
    ~WasapiSoundSystem() override;

    bool Present() override;
    bool Connected() override;
    std::vector<SoundDeviceInfo> Microphones() override;
    std::vector<SoundDeviceInfo> Speakers() override;
    std::unique_ptr<RecordingDevice> OpenMicrophone(const std::string& id) override;
    std::unique_ptr<PlayoutDevice> OpenSpeaker(const std::string& id) override;
    SoundStreamCounts Counts() override;
    // Streams opened from now on keep the levels of before they followed the
    // media thread's wake (a full 30 ms buffer, bursts of 60 ms), for the
    // round trip check's comparison.
    void SetFixedLevels(bool fixed);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_DEVICE_WASAPISOUNDSYSTEM_H
