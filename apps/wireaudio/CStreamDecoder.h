// Turns the frames of one captured direction into the audio that a
// receiver would play: each frame placed by its timestamp (480 units, one
// 30 ms slot, apart), decoded with the voice engine's own decoders. Speech
// frames go to Opus; a silence descriptor only to the comfort noise
// generator, never to Opus. The first frame to fill a slot wins; later
// copies are ignored.
//
// The audio is bounded by what the frames carry, whatever their
// timestamps say (a capture is hostile input):
//   - a slot that no frame filled, in a gap of at most kMaxFillSlots (2 s),
//     is concealed by Opus (from the next frame's in-band FEC when it has
//     one) while speech was playing, and is comfort noise after a silence
//     descriptor or, as the engine's jitter buffer gives up a stream, after
//     kMaxConcealedSlots concealed slots (a sender with voice activity
//     detection sends nothing in a pause);
//   - a longer gap, or a timestamp jump, is not filled: the audio after it
//     is a new segment, and the gap is counted as skipped;
//   - frames whose timestamp disagrees with their arrival by more than
//     kMaxDriftSeconds, against the stream's usual offset, are left out.
// So the samples written are at most 480 per frame plus 2 s per gap, and
// never more than the caller's limit (decoding stops there). They go to a
// sink as they are made; nothing holds the whole audio.
#ifndef WIREAUDIO_CSTREAMDECODER_H
#define WIREAUDIO_CSTREAMDECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CWireStream.h"

// Where the decoded audio goes, 16 kHz mono, in order.
class CAudioSink {
public:
    virtual ~CAudioSink() = default;
    // A run of audio starts; its first sample was due at capture time
    // `start` (seconds). Called before the first Write and after each
    // skipped gap.
    virtual void BeginSegment(double start) = 0;
    virtual void Write(const int16_t* samples, size_t count) = 0;
};

// A sink that keeps the samples (tests and small tools).
class CAudioBuffer : public CAudioSink {
public:
    void BeginSegment(double start) override { starts.push_back(start); }
    void Write(const int16_t* samples, size_t count) override { this->samples.insert(this->samples.end(), samples, samples + count); }
    std::vector<int16_t> samples;
    std::vector<double> starts;
};

class CStreamDecoder {
public:
    static constexpr int kSlotSamples = 480;  // 30 ms at 16 kHz
    static constexpr int kMaxConcealedSlots = 2;
    static constexpr int kMaxFillSlots = 66;  // 1.98 s
    // Frames further off the time at which they arrived are left out.
    static constexpr double kMaxDriftSeconds = 10.0;

    struct Result {
        uint64_t samples = 0;  // written to the sink
        int64_t firstTimestamp = 0;
        uint64_t decoded = 0, concealed = 0, comfortNoise = 0, undecodable = 0;
        uint64_t outside = 0;  // frames left out: timestamp far from arrival
        uint64_t segments = 0;
        uint64_t skippedGaps = 0;   // gaps longer than kMaxFillSlots, not filled
        uint64_t skippedSlots = 0;  // the slots of those gaps
        bool limited = false;       // stopped at maxSamples
    };

    // false when no Opus decoder could be made.
    static bool Decode(const std::vector<CWireFrame>& frames, CAudioSink& sink, Result& result,
                       uint64_t maxSamples = UINT64_MAX);
};

#endif  // WIREAUDIO_CSTREAMDECODER_H
