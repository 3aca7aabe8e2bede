// VoECodec: the codec list, send codecs and voice activity detection.
#include "CodecList.h"
#include "VoiceEngineImpl.h"

namespace voe {

int VoiceEngineImpl::NumOfCodecs() { return CodecList::Count(); }

int VoiceEngineImpl::GetCodec(int index, webrtc::CodecInst& codec) { return CodecList::Get(index, codec) ? 0 : -1; }

int VoiceEngineImpl::SetSendCodec(int channel, const webrtc::CodecInst& codec) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    return ch->SetSendCodec(codec) ? 0 : -1;
}

int VoiceEngineImpl::GetSendCodec(int channel, webrtc::CodecInst& codec) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    codec = ch->SendCodec();
    return 0;
}

int VoiceEngineImpl::SetVADStatus(int channel, bool enable, webrtc::VadModes mode, bool disableDTX) {
    if (mode < webrtc::kVadConventional || mode > webrtc::kVadAggressiveHigh) return -1;
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->SetVad(enable, mode, disableDTX);
    return 0;
}

int VoiceEngineImpl::GetVADStatus(int channel, bool& enabled, webrtc::VadModes& mode, bool& disabledDTX) {
    std::lock_guard<std::mutex> lock(state_);
    std::shared_ptr<Channel> ch = FindLocked(channel);
    if (!ch) return -1;
    ch->GetVad(enabled, mode, disabledDTX);
    return 0;
}

}  // namespace voe
