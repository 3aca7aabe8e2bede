// What the device tests share beside the engines: a device's index by its
// id, and a studio that plays and records the server's sinks.
#ifndef TESTS_VOICE_ENGINE_DEVICE_STUDIO_H
#define TESTS_VOICE_ENGINE_DEVICE_STUDIO_H

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/SoundSystem.h"
#include "webrtc/voe_hardware.h"

namespace voetest {

// The engine's index of the recording (or playout) device with this id.
inline int IndexOf(webrtc::VoEHardware* hw, bool recording, const std::string& id) {
    int n = 0;
    recording ? hw->GetNumOfRecordingDevices(n) : hw->GetNumOfPlayoutDevices(n);
    for (int i = 0; i < n; ++i) {
        char name[128] = {}, guid[128] = {};
        const int rc = recording ? hw->GetRecordingDeviceName(i, name, guid) : hw->GetPlayoutDeviceName(i, name, guid);
        if (rc == 0 && id == guid) return i;
    }
    return -1;
}

// Plays and records sinks from the test process, with its own connection
// to the server (the static device library, not the engines'), on one
// schedule of the media thread (bursts of six 10 ms blocks every 60 ms), so
// that what it records on several monitors lines up.
class Studio {
public:
    void Speak(const std::string& sink, std::vector<int16_t> speech) {
        mouths_.push_back({voe::SoundSystem::Instance().OpenSpeaker(sink), std::move(speech)});
    }
    int Listen(const std::string& source) {
        ears_.push_back({voe::SoundSystem::Instance().OpenMicrophone(source), {}});
        return static_cast<int>(ears_.size()) - 1;
    }
    // Runs ms more of the schedule (a later run goes on where the last ended).
    void Run(int ms) {
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; n < ms / 10; ++n, ++block_) {
            if (n % 6 == 0) {
                next += std::chrono::milliseconds(60);
                std::this_thread::sleep_until(next);
                // Woken a burst late or more: the machine held this thread
                // up, and its streams may have run dry or overflowed.
                if (std::chrono::steady_clock::now() - next >= std::chrono::milliseconds(60)) ++lateWakes_;
                for (Mouth& m : mouths_) m.device->Wake(6);
                for (Ear& e : ears_) e.device->Wake(6);
            }
            for (Mouth& m : mouths_) {
                const size_t at = static_cast<size_t>(block_) * voe::kBlockSamples;
                int16_t out[voe::kBlockSamples] = {};
                for (int i = 0; i < voe::kBlockSamples && at + i < m.speech.size(); ++i) out[i] = m.speech[at + i];
                m.device->Write(out);
            }
            for (Ear& e : ears_) {
                int16_t in[voe::kBlockSamples];
                e.device->Read(in);
                e.heard.insert(e.heard.end(), in, in + voe::kBlockSamples);
            }
        }
    }
    const std::vector<int16_t>& Heard(int ear) const { return ears_[ear].heard; }
    int LateWakes() const { return lateWakes_; }

private:
    struct Mouth {
        std::unique_ptr<voe::PlayoutDevice> device;
        std::vector<int16_t> speech;
    };
    struct Ear {
        std::unique_ptr<voe::RecordingDevice> device;
        std::vector<int16_t> heard;
    };
    std::vector<Mouth> mouths_;
    std::vector<Ear> ears_;
    int block_ = 0;  // blocks run so far
    int lateWakes_ = 0;
};

}  // namespace voetest

#endif  // TESTS_VOICE_ENGINE_DEVICE_STUDIO_H
