// VoENetwork and VoEExternalMedia: packets in and out of a channel, and the
// recording processor that sees its audio.
#include <algorithm>
#include <chrono>

#include "VoiceEngineImpl.h"

namespace voe {

int VoiceEngineImpl::RegisterExternalTransport(int channel, webrtc::Transport& transport) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    // Registering the same transport again is harmless; another one must
    // wait for DeRegisterExternalTransport.
    if (ch->transport != nullptr && ch->transport != &transport) return -1;
    ch->transport = &transport;
    return 0;
}

int VoiceEngineImpl::DeRegisterExternalTransport(int channel) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->transport = nullptr;
    return 0;
}

// The arrival time on the playout's timeline. Fast clock: the ticks run so
// far. Real time: the wall clock, less the ticks that a wake runs after
// their due time, so that a packet arriving just before a wake and one
// arriving just after it are stamped a moment apart, not a whole wake (60
// ms) apart, which the jitter buffer would take for jitter; never later
// than the ticks run, never more than a wake earlier.
int64_t VoiceEngineImpl::ArrivalMs() const {
    const int64_t ticksMs = static_cast<int64_t>(ticks_.load()) * 10;
    const int64_t origin = realTimeOrigin_.load(std::memory_order_relaxed);
    if (origin == 0) return ticksMs;
    const auto since = std::chrono::steady_clock::now().time_since_epoch() -
                       std::chrono::steady_clock::duration(origin);
    const int64_t wakeMs = static_cast<int64_t>(MediaClock::kMaxTicksPerWake) * 10;
    const int64_t realMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count() - (wakeMs - 10);
    return std::max(ticksMs - wakeMs, std::min(ticksMs, realMs));
}

int VoiceEngineImpl::ReceivedRTPPacket(int channel, const void* data, unsigned int length) {
    if (data == nullptr) return -1;
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    return ch->ReceivePacket(static_cast<const uint8_t*>(data), length, ArrivalMs()) ? 0 : -1;
}

int VoiceEngineImpl::ReceivedRTCPPacket(int channel, const void* data, unsigned int length) {
    // Reports are taken and not used: the engine adapts to what it measures
    // on the RTP stream itself.
    (void)length;
    if (data == nullptr) return -1;
    std::lock_guard<std::mutex> lock(state_);
    return FindLocked(channel) ? 0 : -1;
}

int VoiceEngineImpl::RegisterExternalMediaProcessing(int channel, webrtc::ProcessingTypes type,
                                                     webrtc::VoEMediaProcess& processObject) {
    // Only recording per channel is offered.
    if (type != webrtc::kRecordingPerChannel) return -1;
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->recordingProcess = &processObject;
    return 0;
}

int VoiceEngineImpl::DeRegisterExternalMediaProcessing(int channel, webrtc::ProcessingTypes type) {
    if (type != webrtc::kRecordingPerChannel) return -1;
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->recordingProcess = nullptr;
    return 0;
}

}  // namespace voe
