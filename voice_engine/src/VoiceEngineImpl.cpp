#include "VoiceEngineImpl.h"

#include <chrono>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "device/DeviceRegistry.h"
#include "EngineRegistry.h"

namespace webrtc {

VoiceEngine* VoiceEngine::Create() {
    voe::VoiceEngineImpl* engine = new voe::VoiceEngineImpl;
    voe::EngineRegistry::Add(engine);
    return engine;
}

bool VoiceEngine::Delete(VoiceEngine*& voiceEngine, bool ignoreRefCounters) {
    if (voiceEngine == nullptr) return false;
    voe::VoiceEngineImpl* engine = voe::VoiceEngineImpl::From(voiceEngine);
    if (!ignoreRefCounters && engine->References() > 0) return false;
    voe::EngineRegistry::Remove(engine);
    engine->Shutdown();
    delete engine;
    voiceEngine = nullptr;
    return true;
}

namespace {
template <class Api>
Api* Acquire(VoiceEngine* voiceEngine) {
    if (voiceEngine == nullptr) return nullptr;
    voe::VoiceEngineImpl* engine = voe::VoiceEngineImpl::From(voiceEngine);
    engine->AddRef();
    return engine;
}
}  // namespace

VoEBase* VoEBase::GetInterface(VoiceEngine* e) { return Acquire<VoEBase>(e); }
VoEAudioProcessing* VoEAudioProcessing::GetInterface(VoiceEngine* e) { return Acquire<VoEAudioProcessing>(e); }
VoECodec* VoECodec::GetInterface(VoiceEngine* e) { return Acquire<VoECodec>(e); }
VoEExternalMedia* VoEExternalMedia::GetInterface(VoiceEngine* e) { return Acquire<VoEExternalMedia>(e); }
VoEFile* VoEFile::GetInterface(VoiceEngine* e) { return Acquire<VoEFile>(e); }
VoEHardware* VoEHardware::GetInterface(VoiceEngine* e) { return Acquire<VoEHardware>(e); }
VoENetwork* VoENetwork::GetInterface(VoiceEngine* e) { return Acquire<VoENetwork>(e); }
VoEVolumeControl* VoEVolumeControl::GetInterface(VoiceEngine* e) { return Acquire<VoEVolumeControl>(e); }

}  // namespace webrtc

namespace voe {

VoiceEngineImpl::VoiceEngineImpl() {
    seed_ = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
    outgoing_.reserve(8);
}

VoiceEngineImpl::~VoiceEngineImpl() { Shutdown(); }

int VoiceEngineImpl::Release() {
    int left = references_.load();
    while (left > 0 && !references_.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0 ? left - 1 : -1;
}

void VoiceEngineImpl::Shutdown() {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (clock_) clock_->Stop();
    if (thread_.joinable()) thread_.join();
    clock_.reset();
}

unsigned int VoiceEngineImpl::ClockTicks() const { return static_cast<unsigned int>(ticks_.load()); }

int VoiceEngineImpl::RegisterVoiceEngineObserver(webrtc::VoiceEngineObserver& observer) {
    std::lock_guard<std::mutex> lock(state_);
    observer_ = &observer;
    return 0;
}

int VoiceEngineImpl::DeRegisterVoiceEngineObserver() {
    std::lock_guard<std::mutex> lock(state_);
    observer_ = nullptr;
    return 0;
}

// Opened outside the state lock: a sound system's stream takes a moment to
// start, and the media thread must not wait for it.
void VoiceEngineImpl::OpenDefaultDevices() {
    int recordingIndex, playoutIndex;
    {
        std::lock_guard<std::mutex> lock(state_);
        if (recording_ && playout_) return;
        recordingIndex = recording_ ? -1 : recordingIndex_;
        playoutIndex = playout_ ? -1 : playoutIndex_;
    }
    std::unique_ptr<RecordingDevice> recording;
    std::unique_ptr<PlayoutDevice> playout;
    if (recordingIndex >= 0) recording = DeviceRegistry::Instance().OpenRecording(recordingIndex);
    if (playoutIndex >= 0) playout = DeviceRegistry::Instance().OpenPlayout(playoutIndex);
    std::lock_guard<std::mutex> lock(state_);
    // A device selected meanwhile wins; the one opened here is closed when
    // it goes out of scope, after the lock.
    if (!recording_ && recording) std::swap(recording_, recording);
    if (!playout_ && playout) std::swap(playout_, playout);
    if (!recording_) recording_.reset(new SilenceMicrophone);
    if (!playout_) playout_.reset(new NullSpeaker);
    ChooseTicksPerWakeLocked();
}

int VoiceEngineImpl::Init(webrtc::AudioDeviceModule* externalAdm) {
    if (externalAdm != nullptr) return -1;
    OpenDefaultDevices();
    {
        std::lock_guard<std::mutex> lock(state_);
        initialized_ = true;
    }
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (!thread_.joinable()) {
        unsigned int ticksPerWake;
        {
            std::lock_guard<std::mutex> lock(state_);
            hostTicksPerWake_ = webrtc::VoEHost::GetTicksPerWake();
            ChooseTicksPerWakeLocked();
            ticksPerWake = ticksPerWake_.load();
        }
        clock_.reset(new MediaClock(webrtc::VoEHost::GetClockMode(), ticksPerWake));
        thread_ = std::thread(&VoiceEngineImpl::Run, this, clock_.get());
#if defined(__linux__)
        // A name that tools and tests find the engine's thread by.
        pthread_setname_np(thread_.native_handle(), kMediaThreadName);
#endif
    }
    return 0;
}

int VoiceEngineImpl::Terminate() {
    // The media thread keeps ticking idle until Delete; waiting for it here
    // could wait for a callback.
    std::lock_guard<std::mutex> lock(state_);
    initialized_ = false;
    channels_.clear();
    return 0;
}

std::shared_ptr<Channel> VoiceEngineImpl::FindLocked(int channel) const {
    auto it = channels_.find(channel);
    return it == channels_.end() ? nullptr : it->second;
}

int VoiceEngineImpl::CreateChannel() {
    std::lock_guard<std::mutex> lock(state_);
    if (!initialized_) return -1;
    // Channels are numbered from 1: the library gives a send codec through
    // SetSendCodec only to a main channel above 0.
    const int id = nextChannel_++;
    channels_[id] = std::make_shared<Channel>(id, seed_ + static_cast<uint32_t>(id) * 2654435761u);
    return id;
}

int VoiceEngineImpl::DeleteChannel(int channel) {
    std::lock_guard<std::mutex> lock(state_);
    return channels_.erase(channel) == 1 ? 0 : -1;
}

int VoiceEngineImpl::StartReceive(int channel) {
    std::lock_guard<std::mutex> lock(state_);
    return FindLocked(channel) ? 0 : -1;
}

int VoiceEngineImpl::StopReceive(int channel) { return StartReceive(channel); }

int VoiceEngineImpl::StartPlayout(int channel) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->StartPlayout();
    return 0;
}

int VoiceEngineImpl::StopPlayout(int channel) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->StopPlayout();
    return 0;
}

int VoiceEngineImpl::StartSend(int channel) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->StartSend();
    return 0;
}

int VoiceEngineImpl::StopSend(int channel) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->StopSend();
    return 0;
}

int VoiceEngineImpl::ChannelStats(int channel, webrtc::VoEChannelStats& stats) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    stats = ch->Stats();
    return 0;
}

}  // namespace voe
