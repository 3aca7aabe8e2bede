// Turns the frames of one captured direction into the audio that a
// receiver would play: each frame placed by its timestamp (480 units, one
// 30 ms slot, apart), decoded with the voice engine's own decoders. Speech
// frames go to Opus; a silence descriptor only to the comfort noise
// generator, never to Opus. A slot that no frame filled is concealed by
// Opus (from the next frame's in-band FEC when it has one) while speech
// was playing, and is comfort noise after a silence descriptor or, as the
// engine's jitter buffer gives up a stream, after two concealed slots (a
// sender with voice activity detection sends nothing in a pause). The
// first frame to fill a slot wins; later copies are ignored.
#ifndef WIREAUDIO_CSTREAMDECODER_H
#define WIREAUDIO_CSTREAMDECODER_H

#include <cstdint>
#include <vector>

#include "CWireStream.h"

class CStreamDecoder {
public:
    static constexpr int kSlotSamples = 480;  // 30 ms at 16 kHz
    static constexpr int kMaxConcealedSlots = 2;
    // Frames further off the time at which they arrived are left out.
    static constexpr double kMaxDriftSeconds = 10.0;

    struct Result {
        std::vector<int16_t> samples;  // 16 kHz, from the first slot
        int64_t firstTimestamp = 0;
        uint64_t decoded = 0, concealed = 0, comfortNoise = 0, undecodable = 0;
        uint64_t outside = 0;  // frames left out: timestamp far from arrival
    };

    // false when no Opus decoder could be made.
    static bool Decode(const std::vector<CWireFrame>& frames, Result& result);
};

#endif  // WIREAUDIO_CSTREAMDECODER_H
