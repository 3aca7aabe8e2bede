// The devices an engine can select, by index (recording and playout
// numbered separately):
//   0 .. n-1  the devices the host registered through VoEHost, in order of
//             registration;
//   n         the sound system's default device (following the default
//             when it changes), where a sound system is present;
//   n+1 ..    each device of the sound system, in the server's order.
// With nothing registered (n = 0) and no sound system, index 0 is silence
// (recording) and a null sink (playout), so that an engine always has a
// usable pair; with a sound system, index 0 is then its default.
// Engines open a fresh device object from an entry when a device is
// selected; entries are never shared mutable state except a memory
// speaker's SampleSink.
#ifndef VOICE_ENGINE_DEVICEREGISTRY_H
#define VOICE_ENGINE_DEVICEREGISTRY_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioDevice.h"
#include "HostDevices.h"
#include "SoundSystem.h"

namespace voe {

class DeviceRegistry {
public:
    static DeviceRegistry& Instance();

    int AddWavMicrophone(const std::string& path, bool loop);
    int AddToneMicrophone(int frequencyHz, int amplitude);
    int AddSilenceMicrophone();
    int AddBufferMicrophone(const int16_t* samples, int count, bool loop);
    int AddWavSpeaker(const std::string& path);
    // Why the last refused WAV file device was refused ("" before any).
    std::string LastError();
    int AddNullSpeaker();
    int AddBufferSpeaker(int capacity);
    // A room (HostDevices.h): returns the microphone's index and sets
    // speaker to the speaker's; -1 for a near-end index that names no
    // recording device or values out of range.
    int AddEchoRoom(int nearMicrophone, int delayMs, int echoPercent, int& speaker);
    void Clear();

    int RecordingCount();
    int PlayoutCount();
    // False for an index that names no device; id is the sound system's
    // name of the device ("default" for the default), empty for others.
    bool RecordingName(int index, std::string& name, std::string& id);
    bool PlayoutName(int index, std::string& name, std::string& id);
    // Null for an index that names no device; otherwise a device, which may
    // report itself unusable.
    std::unique_ptr<RecordingDevice> OpenRecording(int index);
    std::unique_ptr<PlayoutDevice> OpenPlayout(int index);
    // What memory speaker `index` recorded; -1 when it is not one.
    int CopyRecorded(int index, int16_t* out, int max);

private:
    // What an index names beyond the registered devices.
    enum SystemPick { kNoDevice, kPlaceholder, kSystemDefault, kSystemDevice };
    SystemPick PickSystem(bool recording, int index, size_t registered, SoundDeviceInfo& device);

    enum Kind { kSilence, kTone, kBuffer, kWav, kNull, kRoom };
    struct Entry {
        Kind kind = kSilence;
        std::string name;
        std::string path;
        bool loop = false;
        int frequency = 0;
        int amplitude = 0;
        std::shared_ptr<const std::vector<int16_t>> samples;
        std::shared_ptr<SampleSink> sink;
        std::shared_ptr<EchoRoom> room;
        int nearEnd = -1;
    };

    std::mutex mutex_;
    std::string lastError_;  // why the last WAV file device was refused
    std::vector<Entry> recording_;
    std::vector<Entry> playout_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_DEVICEREGISTRY_H
