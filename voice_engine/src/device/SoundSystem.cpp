#include "SoundSystem.h"

#include "HostDevices.h"
#if defined(VOICE_ENGINE_PULSE)
#include "PulseSoundSystem.h"
#elif defined(_WIN32)
#include "WasapiSoundSystem.h"
#endif

namespace voe {

namespace {
// Unusable stand-ins: what a stream on a missing sound system amounts to.
class AbsentMicrophone : public SilenceMicrophone {
public:
    bool Usable() const override { return false; }
};
class AbsentSpeaker : public NullSpeaker {
public:
    bool Usable() const override { return false; }
};
}  // namespace

SoundSystem& SoundSystem::Instance() {
#if defined(VOICE_ENGINE_PULSE)
    static SoundSystem* system = new PulseSoundSystem;
#elif defined(_WIN32)
    static SoundSystem* system = new WasapiSoundSystem;
#else
    static SoundSystem* system = new NoSoundSystem;
#endif
    return *system;
}

std::unique_ptr<RecordingDevice> NoSoundSystem::OpenMicrophone(const std::string&) {
    return std::unique_ptr<RecordingDevice>(new AbsentMicrophone);
}

std::unique_ptr<PlayoutDevice> NoSoundSystem::OpenSpeaker(const std::string&) {
    return std::unique_ptr<PlayoutDevice>(new AbsentSpeaker);
}

}  // namespace voe
