// Frames that never arrived, judged from the sequence numbers of the pairs
// that did: a pair carries two frames under the sequence number of one of
// them, so the frames sent span from the lowest to the highest number seen
// (plus the other frame of the pairs at both ends), and what is missing
// from that span was lost on the way. Sequence numbers are unwrapped to 64
// bits against the highest one seen, so reordering and wrap are handled.
#ifndef VOICECALL_CFRAMESEQUENCE_H
#define VOICECALL_CFRAMESEQUENCE_H

#include <cstdint>

class CFrameSequence {
public:
    void Add(uint16_t sequence);

    uint64_t Pairs() const { return pairs_; }
    // Frames of the span that no pair brought (0 before two pairs came).
    uint64_t LostFrames() const;

private:
    uint64_t pairs_ = 0;
    int64_t lowest_ = 0;
    int64_t highest_ = 0;
};

#endif  // VOICECALL_CFRAMESEQUENCE_H
