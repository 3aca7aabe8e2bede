// Frames that never arrived, judged from the sequence numbers of the pairs
// that did: a pair carries two frames under the sequence number of one of
// them, so the frames sent span from the lowest to the highest number seen
// (plus the other frame of the pairs at both ends), and what is missing
// from that span was lost on the way. Sequence numbers are unwrapped to 64
// bits against the highest one seen, so reordering and wrap are handled.
//
// Only the call's stream counts: pairs of another SSRC, or more than
// kMaxJump sequence numbers away from the stream's, form streams of their
// own (a sender that restarted, or datagrams from someone else), and the
// frames lost are those of the stream that brought the most pairs. Taking
// a jump as loss counted millions of frames lost in a call of 1834 pairs.
#ifndef VOICECALL_CFRAMESEQUENCE_H
#define VOICECALL_CFRAMESEQUENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class CFrameSequence {
public:
    static constexpr int kMaxJump = 1000;  // sequence numbers: 30 s of frames
    static constexpr size_t kMaxStreams = 8;

    void Add(uint16_t sequence, uint32_t ssrc = 0);

    // Every pair added, of whatever stream.
    uint64_t Pairs() const { return pairs_; }
    // Frames of the main stream's span that no pair brought (0 before two
    // of its pairs came).
    uint64_t LostFrames() const;

private:
    struct Stream {
        uint32_t ssrc;
        uint64_t pairs;
        int64_t lowest;
        int64_t highest;
    };
    uint64_t pairs_ = 0;
    std::vector<Stream> streams_;
};

#endif  // VOICECALL_CFRAMESEQUENCE_H
