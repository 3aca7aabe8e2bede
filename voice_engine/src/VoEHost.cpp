// The host API: process-wide clock mode and devices, and the statistics of
// the newest engine.
#include "webrtc/voe_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "device/DeviceRegistry.h"
#include "EngineRegistry.h"
#include "VoiceEngineImpl.h"

namespace webrtc {

namespace {
std::atomic<int> g_clockMode{kClockRealTime};
}  // namespace

void VoEHost::SetClockMode(ClockMode mode) { g_clockMode.store(mode == kClockFast ? kClockFast : kClockRealTime); }

ClockMode VoEHost::GetClockMode() { return static_cast<ClockMode>(g_clockMode.load()); }

namespace {
std::atomic<unsigned int> g_ticksPerWake{0};
}  // namespace

void VoEHost::SetTicksPerWake(unsigned int ticks) { g_ticksPerWake.store(ticks == 3 || ticks == 6 ? ticks : 0u); }

unsigned int VoEHost::GetTicksPerWake() { return g_ticksPerWake.load(); }

void VoEHost::HoldFastClock(bool hold) { voe::MediaClock::HoldFastClocks(hold); }

bool VoEHost::StepFastClock(unsigned int ticks) { return voe::MediaClock::StepFastClocks(ticks); }

int VoEHost::AddWavFileMicrophone(const char* path, bool loop) {
    if (path == nullptr) return -1;
    return voe::DeviceRegistry::Instance().AddWavMicrophone(path, loop);
}

int VoEHost::AddToneMicrophone(int frequencyHz, int amplitude) {
    return voe::DeviceRegistry::Instance().AddToneMicrophone(frequencyHz, amplitude);
}

int VoEHost::AddSilenceMicrophone() { return voe::DeviceRegistry::Instance().AddSilenceMicrophone(); }

int VoEHost::AddMemoryMicrophone(const int16_t* samples, int count, bool loop) {
    return voe::DeviceRegistry::Instance().AddBufferMicrophone(samples, count, loop);
}

int VoEHost::GetLastDeviceError(char* out, int size) {
    const std::string why = voe::DeviceRegistry::Instance().LastError();
    if (out != nullptr && size > 0) {
        const size_t n = std::min(why.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, why.data(), n);
        out[n] = '\0';
    }
    return static_cast<int>(why.size());
}

int VoEHost::AddWavFileSpeaker(const char* path) {
    if (path == nullptr) return -1;
    return voe::DeviceRegistry::Instance().AddWavSpeaker(path);
}

int VoEHost::AddNullSpeaker() { return voe::DeviceRegistry::Instance().AddNullSpeaker(); }

int VoEHost::AddMemorySpeaker(int capacity) { return voe::DeviceRegistry::Instance().AddBufferSpeaker(capacity); }

int VoEHost::GetMemorySpeakerSamples(int device, int16_t* out, int max) {
    return voe::DeviceRegistry::Instance().CopyRecorded(device, out, max);
}

int VoEHost::AddEchoRoom(int nearMicrophone, int delayMs, int echoPercent, int& speaker) {
    return voe::DeviceRegistry::Instance().AddEchoRoom(nearMicrophone, delayMs, echoPercent, speaker);
}

void VoEHost::ClearDevices() { voe::DeviceRegistry::Instance().Clear(); }

int VoEHost::GetChannelStats(int channel, VoEChannelStats& stats) {
    int result = -1;
    voe::EngineRegistry::WithNewest([&](voe::VoiceEngineImpl& e) { result = e.ChannelStats(channel, stats); });
    return result;
}

int VoEHost::GetChannelStats(VoiceEngine* engine, int channel, VoEChannelStats& stats) {
    if (engine == nullptr) return -1;
    return voe::VoiceEngineImpl::From(engine)->ChannelStats(channel, stats);
}

unsigned int VoEHost::GetClockTicks() {
    unsigned int ticks = 0;
    voe::EngineRegistry::WithNewest([&](voe::VoiceEngineImpl& e) { ticks = e.ClockTicks(); });
    return ticks;
}

unsigned int VoEHost::GetClockWakes() {
    unsigned int wakes = 0;
    voe::EngineRegistry::WithNewest([&](voe::VoiceEngineImpl& e) { wakes = e.ClockWakes(); });
    return wakes;
}

void VoEHost::GetSoundStreamFaults(VoESoundStreamFaults& faults) {
    const voe::SoundStreamCounts c = voe::SoundSystem::Instance().Counts();
    faults.underflows = c.underflows;
    faults.shortReads = c.shortReads;
    faults.playoutDry = c.playoutDry;
    faults.skippedSamples = c.skippedSamples;
}

}  // namespace webrtc
