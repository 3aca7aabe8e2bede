#include "DeviceRegistry.h"

#include "WavDevices.h"

namespace voe {

DeviceRegistry& DeviceRegistry::Instance() {
    // Never destroyed: media threads open devices from it and may run
    // while the process exits.
    static DeviceRegistry* registry = new DeviceRegistry;
    return *registry;
}

int DeviceRegistry::AddWavMicrophone(const std::string& path, bool loop) {
    std::string why;
    if (!WavFileReadable(path, &why)) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastError_ = path + ": " + (why.empty() ? "not readable" : why);
        return -1;
    }
    Entry e;
    e.kind = kWav;
    e.name = std::string("WAV file ") + path + (loop ? " (looped)" : "");
    e.path = path;
    e.loop = loop;
    std::lock_guard<std::mutex> lock(mutex_);
    recording_.push_back(e);
    return static_cast<int>(recording_.size()) - 1;
}

int DeviceRegistry::AddToneMicrophone(int frequencyHz, int amplitude) {
    if (frequencyHz <= 0 || frequencyHz >= kSampleRate / 2 || amplitude < 0 || amplitude > 32767) return -1;
    Entry e;
    e.kind = kTone;
    e.name = "Tone " + std::to_string(frequencyHz) + " Hz";
    e.frequency = frequencyHz;
    e.amplitude = amplitude;
    std::lock_guard<std::mutex> lock(mutex_);
    recording_.push_back(e);
    return static_cast<int>(recording_.size()) - 1;
}

int DeviceRegistry::AddSilenceMicrophone() {
    Entry e;
    e.kind = kSilence;
    e.name = "Silence";
    std::lock_guard<std::mutex> lock(mutex_);
    recording_.push_back(e);
    return static_cast<int>(recording_.size()) - 1;
}

int DeviceRegistry::AddBufferMicrophone(const int16_t* samples, int count, bool loop) {
    if (samples == nullptr || count <= 0) return -1;
    Entry e;
    e.kind = kBuffer;
    e.name = "Memory microphone";
    e.loop = loop;
    e.samples = std::make_shared<const std::vector<int16_t>>(samples, samples + count);
    std::lock_guard<std::mutex> lock(mutex_);
    recording_.push_back(e);
    return static_cast<int>(recording_.size()) - 1;
}

int DeviceRegistry::AddWavSpeaker(const std::string& path) {
    if (!OpenWavSpeaker(path)->Usable()) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastError_ = path + ": cannot be created for writing";
        return -1;
    }
    Entry e;
    e.kind = kWav;
    e.name = "WAV file " + path;
    e.path = path;
    std::lock_guard<std::mutex> lock(mutex_);
    playout_.push_back(e);
    return static_cast<int>(playout_.size()) - 1;
}

int DeviceRegistry::AddNullSpeaker() {
    Entry e;
    e.kind = kNull;
    e.name = "Null speaker";
    std::lock_guard<std::mutex> lock(mutex_);
    playout_.push_back(e);
    return static_cast<int>(playout_.size()) - 1;
}

int DeviceRegistry::AddBufferSpeaker(int capacity) {
    if (capacity <= 0) return -1;
    Entry e;
    e.kind = kBuffer;
    e.name = "Memory speaker";
    e.sink = std::make_shared<SampleSink>(static_cast<size_t>(capacity));
    std::lock_guard<std::mutex> lock(mutex_);
    playout_.push_back(e);
    return static_cast<int>(playout_.size()) - 1;
}

int DeviceRegistry::AddEchoRoom(int nearMicrophone, int delayMs, int echoPercent, int& speaker) {
    if (delayMs < 10 || delayMs > 1000 || echoPercent < 0 || echoPercent > 100) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (nearMicrophone < 0 || nearMicrophone >= static_cast<int>(recording_.size())) return -1;
    Entry e;
    e.kind = kRoom;
    e.room = std::make_shared<EchoRoom>(delayMs * kSampleRate / 1000, echoPercent);
    e.nearEnd = nearMicrophone;
    e.name = "Room microphone (" + recording_[nearMicrophone].name + ", echo " + std::to_string(echoPercent) +
             " % after " + std::to_string(delayMs) + " ms)";
    recording_.push_back(e);
    e.name = "Room speaker";
    playout_.push_back(e);
    speaker = static_cast<int>(playout_.size()) - 1;
    return static_cast<int>(recording_.size()) - 1;
}

void DeviceRegistry::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_.clear();
    playout_.clear();
}

namespace {
constexpr const char* kDefaultName = "Default";
constexpr const char* kDefaultId = "default";
}  // namespace

DeviceRegistry::SystemPick DeviceRegistry::PickSystem(bool recording, int index, size_t registered,
                                                      SoundDeviceInfo& device) {
    if (index < static_cast<int>(registered)) return kNoDevice;
    SoundSystem& system = SoundSystem::Instance();
    const size_t k = static_cast<size_t>(index) - registered;
    if (!system.Present()) return registered == 0 && k == 0 ? kPlaceholder : kNoDevice;
    if (k == 0) {
        device = {kDefaultName, kDefaultId};
        return kSystemDefault;
    }
    const std::vector<SoundDeviceInfo> list = recording ? system.Microphones() : system.Speakers();
    if (k - 1 >= list.size()) return kNoDevice;
    device = list[k - 1];
    return kSystemDevice;
}

int DeviceRegistry::RecordingCount() {
    size_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = recording_.size();
    }
    SoundSystem& system = SoundSystem::Instance();
    if (!system.Present()) return n == 0 ? 1 : static_cast<int>(n);
    return static_cast<int>(n + 1 + system.Microphones().size());
}

int DeviceRegistry::PlayoutCount() {
    size_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = playout_.size();
    }
    SoundSystem& system = SoundSystem::Instance();
    if (!system.Present()) return n == 0 ? 1 : static_cast<int>(n);
    return static_cast<int>(n + 1 + system.Speakers().size());
}

bool DeviceRegistry::RecordingName(int index, std::string& name, std::string& id) {
    if (index < 0) return false;
    size_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = recording_.size();
        if (index < static_cast<int>(n)) {
            name = recording_[index].name;
            id.clear();
            return true;
        }
    }
    SoundDeviceInfo device;
    switch (PickSystem(true, index, n, device)) {
    case kPlaceholder: name = "Silence"; id.clear(); return true;
    case kSystemDefault:
    case kSystemDevice: name = device.name; id = device.id; return true;
    default: return false;
    }
}

bool DeviceRegistry::PlayoutName(int index, std::string& name, std::string& id) {
    if (index < 0) return false;
    size_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = playout_.size();
        if (index < static_cast<int>(n)) {
            name = playout_[index].name;
            id.clear();
            return true;
        }
    }
    SoundDeviceInfo device;
    switch (PickSystem(false, index, n, device)) {
    case kPlaceholder: name = "Null speaker"; id.clear(); return true;
    case kSystemDefault:
    case kSystemDevice: name = device.name; id = device.id; return true;
    default: return false;
    }
}

namespace {
// A device of the sound system, marked as such (null stays null).
template <class Device>
std::unique_ptr<Device> SoundCard(std::unique_ptr<Device> device) {
    if (device) device->MarkSoundCard();
    return device;
}
}  // namespace

std::unique_ptr<RecordingDevice> DeviceRegistry::OpenRecording(int index) {
    if (index < 0) return nullptr;
    Entry e;
    size_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = recording_.size();
        if (index < static_cast<int>(n)) e = recording_[index];
    }
    if (index >= static_cast<int>(n)) {
        SoundDeviceInfo device;
        switch (PickSystem(true, index, n, device)) {
        case kPlaceholder: return std::unique_ptr<RecordingDevice>(new SilenceMicrophone);
        case kSystemDefault: return SoundCard(SoundSystem::Instance().OpenMicrophone(""));
        case kSystemDevice: return SoundCard(SoundSystem::Instance().OpenMicrophone(device.id));
        default: return nullptr;
        }
    }
    switch (e.kind) {
    case kTone: return std::unique_ptr<RecordingDevice>(new ToneMicrophone(e.frequency, e.amplitude));
    case kBuffer: return std::unique_ptr<RecordingDevice>(new BufferMicrophone(e.samples, e.loop));
    case kWav: return OpenWavMicrophone(e.path, e.loop);
    case kRoom: {
        std::unique_ptr<RecordingDevice> nearEnd = OpenRecording(e.nearEnd);
        if (!nearEnd) nearEnd.reset(new SilenceMicrophone);
        const bool soundCard = nearEnd->SoundCard();
        std::unique_ptr<RecordingDevice> room(new RoomMicrophone(e.room, std::move(nearEnd)));
        if (soundCard) room->MarkSoundCard();
        return room;
    }
    default: return std::unique_ptr<RecordingDevice>(new SilenceMicrophone);
    }
}

std::unique_ptr<PlayoutDevice> DeviceRegistry::OpenPlayout(int index) {
    if (index < 0) return nullptr;
    Entry e;
    size_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = playout_.size();
        if (index < static_cast<int>(n)) e = playout_[index];
    }
    if (index >= static_cast<int>(n)) {
        SoundDeviceInfo device;
        switch (PickSystem(false, index, n, device)) {
        case kPlaceholder: return std::unique_ptr<PlayoutDevice>(new NullSpeaker);
        case kSystemDefault: return SoundCard(SoundSystem::Instance().OpenSpeaker(""));
        case kSystemDevice: return SoundCard(SoundSystem::Instance().OpenSpeaker(device.id));
        default: return nullptr;
        }
    }
    switch (e.kind) {
    case kBuffer: return std::unique_ptr<PlayoutDevice>(new BufferSpeaker(e.sink));
    case kWav: return OpenWavSpeaker(e.path);
    case kRoom: return std::unique_ptr<PlayoutDevice>(new RoomSpeaker(e.room));
    default: return std::unique_ptr<PlayoutDevice>(new NullSpeaker);
    }
}

int DeviceRegistry::CopyRecorded(int index, int16_t* out, int max) {
    std::shared_ptr<SampleSink> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < 0 || index >= static_cast<int>(playout_.size())) return -1;
        sink = playout_[index].sink;
    }
    if (!sink) return -1;
    if (out == nullptr || max <= 0) return static_cast<int>(sink->Size());
    return static_cast<int>(sink->CopyOut(out, static_cast<size_t>(max)));
}

std::string DeviceRegistry::LastError() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

}  // namespace voe
