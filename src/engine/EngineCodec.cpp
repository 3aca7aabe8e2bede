// Codec selection. The current codec is always a copy of an entry of the
// voice engine's codec list, read straight into `codec` (there is no
// scratch record, so a failed search leaves the last entry read). Payload
// type 103 is the default, at 10000 bit/s until a channel takes it at 15000.
#include "engine/CKovoWebRtcEngine.h"

namespace {

const int kDefaultPayloadType = 103;
const int kDefaultRate = 10000;

// Silence-descriptor payload lengths of the codecs whose SID frames the
// packet paths recognise.
const int kSidLengthDefault = 13;  // payload type 103
const int kSidLengthPt4 = 4;
const int kSidLengthPt18 = 2;

// The list size is the low 16 bits of NumOfCodecs, unsigned: -1 reads as
// 65535 entries, and the loops then end at the first entry that cannot be
// read.
int CodecCount(webrtc::VoECodec* voeCodec) { return static_cast<uint16_t>(voeCodec->NumOfCodecs()); }

// Selects the list entry of payloadType into `codec`: 0, or 10001 when an
// entry cannot be read or none matches.
int LookUpPayloadType(webrtc::VoECodec* voeCodec, int payloadType, webrtc::CodecInst& codec,
                      std::atomic<int32_t>& sidLength) {
    const int count = CodecCount(voeCodec);
    for (int i = 0; i < count; ++i) {
        if (voeCodec->GetCodec(i, codec) != 0) return RTV_ERR_FAILED;
        if (codec.pltype != payloadType) continue;
        if (payloadType == kDefaultPayloadType) {
            codec.rate = kDefaultRate;
            sidLength = kSidLengthDefault;
        } else if (payloadType == 4) {
            sidLength = kSidLengthPt4;
        } else if (payloadType == 18) {
            sidLength = kSidLengthPt18;
        }
        return RTV_OK;
    }
    return RTV_ERR_FAILED;
}

// Field by field; the name is copied bounded to its 32 bytes, stopping after
// the first zero byte and zero-filling the rest.
void CopyCodec(const webrtc::CodecInst& from, CodecInst* to) {
    to->pltype = from.pltype;
    size_t i = 0;
    for (; i < sizeof(to->plname) && from.plname[i] != '\0'; ++i) to->plname[i] = from.plname[i];
    for (; i < sizeof(to->plname); ++i) to->plname[i] = '\0';
    to->plfreq = from.plfreq;
    to->pacsize = from.pacsize;
    to->channels = from.channels;
    to->rate = from.rate;
}

}  // namespace

int CKovoWebRtcEngine::SelectDefaultCodec() {
    const int count = CodecCount(voeCodec);
    // Every entry must be readable before the search.
    for (int i = 0; i < count; ++i) {
        if (voeCodec->GetCodec(i, codec) != 0) return RTV_ERR_FAILED;
    }
    for (int i = 0; i < count; ++i) {
        if (voeCodec->GetCodec(i, codec) != 0) return RTV_ERR_FAILED;
        if (codec.pltype == kDefaultPayloadType) {
            codec.rate = kDefaultRate;
            sidLength = kSidLengthDefault;
            return RTV_OK;
        }
    }
    // No default in the list: `codec` keeps the last entry as listed.
    return RTV_OK;
}

int CKovoWebRtcEngine::SetSendCodec(CodecInst requested) {
    const int result = LookUpPayloadType(voeCodec, requested.pltype, codec, sidLength);
    if (result != RTV_OK) return result;
    // Strictly above 0: a main channel numbered 0 never gets a send codec
    // from here (callers rely on that).
    const int channel = mainChannel;
    if (channel > 0 && voeCodec->SetSendCodec(channel, codec) != 0) return RTV_ERR_STREAM;
    return RTV_OK;
}

int CKovoWebRtcEngine::SetReceiveCodec(int, CodecInst requested) {
    return LookUpPayloadType(voeCodec, requested.pltype, codec, sidLength);
}

int CKovoWebRtcEngine::GetSendCodec(CodecInst* out) {
    if (out == nullptr) return RTV_ERR_FAILED;
    CopyCodec(codec, out);
    return RTV_OK;
}

int CKovoWebRtcEngine::GetReceiveCodec(int, CodecInst* out) {
    if (out == nullptr) return RTV_ERR_FAILED;
    CopyCodec(codec, out);
    return RTV_OK;
}

int CKovoWebRtcEngine::SetVADStatus(int enable) {
    const int result =
        voeCodec->SetVADStatus(mainChannel, enable != 0, webrtc::kVadConventional, false);
    return result != 0 ? RTV_ERR_FAILED : RTV_OK;
}

int CKovoWebRtcEngine::GetVADStatus() {
    bool enabled = false;
    webrtc::VadModes mode = webrtc::kVadConventional;
    bool disabledDTX = false;
    voeCodec->GetVADStatus(mainChannel, enabled, mode, disabledDTX);
    return enabled ? 1 : 0;
}
