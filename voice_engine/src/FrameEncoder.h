// Turns 30 ms frames of captured audio (480 samples at 16 kHz) into RTP
// payloads of the channel's send codec (see CodecList.h): speech frames,
// and in silence the codec's silence frame (a 13-byte silence descriptor
// under 103; an RFC 3389 comfort-noise payload under 13 for PCMU and PCMA).
#ifndef VOICE_ENGINE_FRAMEENCODER_H
#define VOICE_ENGINE_FRAMEENCODER_H

#include <cstdint>
#include <memory>

#include "webrtc/common_types.h"

namespace voe {

constexpr int kFrameSamples = 480;   // 30 ms at 16 kHz
constexpr int kMaxPayload = 240;     // the longest payload: 30 ms of G.711
constexpr int kOpusMaxFrame = 128;   // an Opus frame, so that a pair of the library holds two

class FrameEncoder {
public:
    // Null when the codec cannot be built (not listed, not allowed).
    static std::unique_ptr<FrameEncoder> Create(const webrtc::CodecInst& codec);
    virtual ~FrameEncoder() {}

    virtual int PayloadType() const = 0;
    // RTP timestamp units of one frame.
    virtual int TimestampStep() const = 0;
    // A speech frame; its length (1 .. kMaxPayload; for 103 at most kOpusMaxFrame and never 13), or
    // -1 on failure.
    virtual int EncodeSpeech(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload]) = 0;
    // The silence frame for a frame of silence, with the payload type it
    // goes under; its length, or -1.
    virtual int EncodeSilence(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload],
                              int& payloadType) = 0;
};

}  // namespace voe

#endif  // VOICE_ENGINE_FRAMEENCODER_H
