// VoENetwork and VoEExternalMedia: packets in and out of a channel, and the
// recording processor that sees its audio.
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

int VoiceEngineImpl::ReceivedRTPPacket(int channel, const void* data, unsigned int length) {
    if (data == nullptr) return -1;
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    const bool realTime = tickZeroNs_.load(std::memory_order_relaxed) != kNoTickZero;
    return ch->ReceivePacket(static_cast<const uint8_t*>(data), length, ArrivalMs(), realTime) ? 0 : -1;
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
