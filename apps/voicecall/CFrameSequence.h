// What the sequence numbers of a stream's pairs say about its frames: how
// many the network lost, how many the sender never sent, how many came
// twice. The receiving library splits a pair into the frames of two
// consecutive numbers: the header's and the next, or, when the first frame
// is a silence descriptor, the one before and the header's (the sender
// keeps the second frame's header for such a pair, and the receiver hands
// the second frame on under it).
//
// Walking the pairs in number order, a gap between two pairs is
//   not sent  when the pair before it is silent (level 0) and carries a
//             silence descriptor or the pair after it opens a talk spurt
//             (marker bit): after a silent pair the sender drops the
//             descriptors its voice engine numbered until speech resumes;
//             where the pair before the gap is not silent but the one after
//             it opens a talk spurt, the silent pair that began the pause
//             was lost: two frames lost, the rest not sent;
//   lost      otherwise: frames the network lost on the way (without VAD
//             every frame is sent, silent or not).
// A frame whose number a pair covered before is a duplicate.
//
// Only one stream counts: pairs of another SSRC, or more than kMaxJump
// sequence numbers away from the stream's, form streams of their own (a
// sender that restarted, or datagrams from someone else). The stream
// counted is the one selected (the stream the receiving engine plays) or,
// before one is selected, the one that brought the most pairs. Taking a
// jump as loss counted millions of frames lost in a call of 1834 pairs.
//
// Memory stays bounded on calls of any length: pairs more than kWindow
// behind the newest are folded into the counts (a pair that late counts
// as a duplicate).
#ifndef VOICECALL_CFRAMESEQUENCE_H
#define VOICECALL_CFRAMESEQUENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CWireMeter.h"

class CFrameSequence {
public:
    static constexpr int kMaxJump = 1000;  // sequence numbers: 30 s of frames
    static constexpr size_t kMaxStreams = 8;
    static constexpr size_t kWindow = 2048;  // pairs held unfolded: 2 minutes
    static constexpr int kSidBytes = 13;     // a silence descriptor under 103

    struct Counts {
        uint64_t pairs = 0;
        uint64_t lost = 0;
        uint64_t notSent = 0;
        uint64_t duplicate = 0;
    };

    void Add(const CPairInfo& pair);

    // Count the stream of this SSRC (before it is called: the stream of
    // most pairs).
    void SelectStream(uint32_t ssrc)
    {
        selected_ = ssrc;
        haveSelected_ = true;
    }

    // Every pair added, of whatever stream.
    uint64_t Pairs() const { return pairs_; }
    // The counted stream's figures (all 0 before it has a pair).
    Counts Figures() const;
    uint64_t LostFrames() const { return Figures().lost; }
    uint64_t NotSentFrames() const { return Figures().notSent; }
    uint64_t DuplicateFrames() const { return Figures().duplicate; }

private:
    struct Entry {
        int64_t first;  // number of the first frame the pair covers, unwrapped
        bool silent;    // pair level 0
        bool sid;       // carries a silence descriptor
        bool marker;    // opens a talk spurt
    };
    struct Walk {
        bool started = false;
        int64_t next = 0;  // first number no pair covered yet
        Entry last{};      // the pair that covered next - 1
        Counts counts;
        void Step(const Entry& e);
    };
    struct Stream {
        uint32_t ssrc;
        uint64_t pairs;
        int64_t highest;          // the newest header number, unwrapped
        std::vector<Entry> held;  // not yet folded
        Walk folded;
    };
    static void Fold(Stream& s, size_t keep);
    const Stream* Counted() const;

    uint64_t pairs_ = 0;
    uint32_t selected_ = 0;
    bool haveSelected_ = false;
    std::vector<Stream> streams_;
};

#endif  // VOICECALL_CFRAMESEQUENCE_H
