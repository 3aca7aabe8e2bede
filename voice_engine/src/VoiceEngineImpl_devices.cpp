// VoEHardware, VoEVolumeControl, VoEAudioProcessing and VoEFile.
#include <cstring>
#include <string>

#include "device/DeviceRegistry.h"
#include "VoiceEngineImpl.h"

namespace voe {

namespace {
constexpr unsigned int kMaxVolume = 255;

void CopyName(const std::string& text, char out[128]) {
    if (out == nullptr) return;
    std::strncpy(out, text.c_str(), 127);
    out[127] = '\0';
}
}  // namespace

int VoiceEngineImpl::GetNumOfRecordingDevices(int& devices) {
    devices = DeviceRegistry::Instance().RecordingCount();
    return 0;
}

int VoiceEngineImpl::GetNumOfPlayoutDevices(int& devices) {
    devices = DeviceRegistry::Instance().PlayoutCount();
    return 0;
}

int VoiceEngineImpl::GetRecordingDeviceName(int index, char name[128], char guid[128]) {
    std::string text, id;
    if (!DeviceRegistry::Instance().RecordingName(index, text, id)) return -1;
    CopyName(text, name);
    CopyName(id.empty() ? "rtvoice-recording-" + std::to_string(index) : id, guid);
    return 0;
}

int VoiceEngineImpl::GetPlayoutDeviceName(int index, char name[128], char guid[128]) {
    std::string text, id;
    if (!DeviceRegistry::Instance().PlayoutName(index, text, id)) return -1;
    CopyName(text, name);
    CopyName(id.empty() ? "rtvoice-playout-" + std::to_string(index) : id, guid);
    return 0;
}

// Devices are opened before and closed after the state lock: a sound
// system's stream takes a moment to start and to stop.
int VoiceEngineImpl::SetRecordingDevice(int index, webrtc::StereoChannel) {
    std::unique_ptr<RecordingDevice> device = DeviceRegistry::Instance().OpenRecording(index);
    if (!device) return -1;
    std::lock_guard<std::mutex> lock(state_);
    recordingIndex_ = index;
    std::swap(recording_, device);
    ChooseTicksPerWakeLocked();
    return 0;
}

int VoiceEngineImpl::SetPlayoutDevice(int index) {
    std::unique_ptr<PlayoutDevice> device = DeviceRegistry::Instance().OpenPlayout(index);
    if (!device) return -1;
    std::lock_guard<std::mutex> lock(state_);
    playoutIndex_ = index;
    std::swap(playout_, device);
    ChooseTicksPerWakeLocked();
    return 0;
}

int VoiceEngineImpl::GetRecordingDeviceStatus(bool& isAvailable) {
    OpenDefaultDevices();
    std::lock_guard<std::mutex> lock(state_);
    isAvailable = recording_ && recording_->Usable();
    return 0;
}

int VoiceEngineImpl::GetPlayoutDeviceStatus(bool& isAvailable) {
    OpenDefaultDevices();
    std::lock_guard<std::mutex> lock(state_);
    isAvailable = playout_ && playout_->Usable();
    return 0;
}

int VoiceEngineImpl::SetSpeakerVolume(unsigned int volume) {
    if (volume > kMaxVolume) return -1;
    std::lock_guard<std::mutex> lock(state_);
    speakerVolume_ = volume;
    return 0;
}

int VoiceEngineImpl::GetSpeakerVolume(unsigned int& volume) {
    std::lock_guard<std::mutex> lock(state_);
    volume = speakerVolume_;
    return 0;
}

int VoiceEngineImpl::SetMicVolume(unsigned int volume) {
    if (volume > kMaxVolume) return -1;
    std::lock_guard<std::mutex> lock(state_);
    micVolume_ = volume;
    return 0;
}

int VoiceEngineImpl::GetMicVolume(unsigned int& volume) {
    std::lock_guard<std::mutex> lock(state_);
    volume = micVolume_;
    return 0;
}

int VoiceEngineImpl::GetSpeechInputLevel(unsigned int& level) {
    std::lock_guard<std::mutex> lock(state_);
    level = inputLevel_.Level();
    return 0;
}

int VoiceEngineImpl::GetSpeechOutputLevel(int channel, unsigned int& level) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    level = ch->OutputLevel();
    return 0;
}

int VoiceEngineImpl::SetNsStatus(bool enable, webrtc::NsModes mode) {
    std::lock_guard<std::mutex> lock(state_);
    return processor_.SetNs(enable, mode) ? 0 : -1;
}

int VoiceEngineImpl::GetNsStatus(bool& enabled, webrtc::NsModes& mode) {
    std::lock_guard<std::mutex> lock(state_);
    processor_.GetNs(enabled, mode);
    return 0;
}

int VoiceEngineImpl::SetAgcStatus(bool enable, webrtc::AgcModes mode) {
    std::lock_guard<std::mutex> lock(state_);
    return processor_.SetAgc(enable, mode) ? 0 : -1;
}

int VoiceEngineImpl::GetAgcStatus(bool& enabled, webrtc::AgcModes& mode) {
    std::lock_guard<std::mutex> lock(state_);
    processor_.GetAgc(enabled, mode);
    return 0;
}

int VoiceEngineImpl::SetEcStatus(bool enable, webrtc::EcModes mode) {
    std::lock_guard<std::mutex> lock(state_);
    return processor_.SetEc(enable, mode) ? 0 : -1;
}

int VoiceEngineImpl::GetEcStatus(bool& enabled, webrtc::EcModes& mode) {
    std::lock_guard<std::mutex> lock(state_);
    processor_.GetEc(enabled, mode);
    return 0;
}

}  // namespace voe
