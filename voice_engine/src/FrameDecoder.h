// Decodes received payloads of every listed payload type to audio at
// 16 kHz, hides lost frames and makes comfort noise. One per channel,
// used under the engine's state lock.
#ifndef VOICE_ENGINE_FRAMEDECODER_H
#define VOICE_ENGINE_FRAMEDECODER_H

#include <cstdint>
#include <memory>

namespace voe {

// The longest frame a decoder hands out: 120 ms at 16 kHz.
constexpr int kMaxDecodedSamples = 1920;

class FrameDecoder {
public:
    static std::unique_ptr<FrameDecoder> Create();
    virtual ~FrameDecoder() {}

    // Whether the payload type is one the decoder takes.
    virtual bool Decodable(int payloadType) const = 0;
    // Whether the payload is a silence frame (13 bytes under 103, anything
    // under 13) rather than speech.
    virtual bool IsSilenceFrame(int payloadType, int length) const = 0;
    // Speech: decoded samples (at most kMaxDecodedSamples), -1 when the
    // payload is not valid.
    virtual int Decode(int payloadType, const uint8_t* payload, int length, int16_t* out) = 0;
    // A silence frame updates the comfort noise.
    virtual void UpdateComfortNoise(int payloadType, const uint8_t* payload, int length) = 0;
    // count samples (at most kMaxDecodedSamples) guessed from what came
    // before, for a lost frame.
    virtual void Conceal(int16_t* out, int count) = 0;
    // As Conceal, for a lost frame whose successor (nextPayloadType, next,
    // nextLength) has arrived: Opus rebuilds what that frame's in-band FEC
    // data covers (the lost frame's last 10 ms, when the sender put it
    // there) and conceals the rest. The successor is not consumed: decode
    // it next as usual. Anything else conceals as Conceal does.
    virtual void ConcealBefore(int nextPayloadType, const uint8_t* next, int nextLength, int16_t* out,
                               int count) = 0;
    // count samples (at most kMaxDecodedSamples) of comfort noise, shaped
    // by the last silence frame (faint noise before any arrived).
    virtual void ComfortNoise(int16_t* out, int count) = 0;
};

}  // namespace voe

#endif  // VOICE_ENGINE_FRAMEDECODER_H
