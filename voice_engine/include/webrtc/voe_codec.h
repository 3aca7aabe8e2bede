#ifndef WEBRTC_VOE_CODEC_H
#define WEBRTC_VOE_CODEC_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

// The codec list, send codecs and voice activity detection.
class VoECodec {
public:
    VOICE_ENGINE_API static VoECodec* GetInterface(VoiceEngine* voiceEngine);
    virtual int Release() = 0;

    // Number of entries in the codec list.
    virtual int NumOfCodecs() = 0;
    // Copies entry index (0 .. NumOfCodecs() - 1) into codec; -1 otherwise.
    virtual int GetCodec(int index, CodecInst& codec) = 0;
    // The list entry of codec.pltype, with codec.rate as the bit rate; -1
    // when the payload type is not listed or the rate is not allowed.
    virtual int SetSendCodec(int channel, const CodecInst& codec) = 0;
    virtual int GetSendCodec(int channel, CodecInst& codec) = 0;
    virtual int SetVADStatus(int channel, bool enable, VadModes mode = kVadConventional,
                             bool disableDTX = false) = 0;
    virtual int GetVADStatus(int channel, bool& enabled, VadModes& mode, bool& disabledDTX) = 0;

protected:
    VoECodec() {}
    virtual ~VoECodec() {}
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_CODEC_H
