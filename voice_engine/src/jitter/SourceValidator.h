// Which received packets belong to the stream a channel plays (RFC 3550,
// appendix A.1, in the form a channel with one peer needs). Anyone who can
// send from the peer's address can send packets; only a steady stream is
// taken as the peer's.
//
// Rules:
//   * the channel latches on to one stream: an SSRC, a position in sequence
//     numbers and timestamps, and the RTP clock of its payload type;
//   * a packet of the latched stream near its position is taken at once
//     (up to kMaxMisorder behind or kMaxDropout ahead in sequence, and a
//     timestamp that moved no more than the sequence allows);
//   * anything else (another SSRC, a far jump in sequence or timestamp,
//     another clock rate) is a candidate stream on probation (up to
//     kCandidates at once, so that one source cannot keep another from
//     passing probation): its packets are held until kProbation of them
//     came near each other, and the
//     candidate replaces the latched stream only when the latched stream
//     has been quiet for kQuietMs (a peer that restarts or switches codec
//     stops the old stream; a spoofer beside a live peer never gets in);
//   * the first stream is on probation too, for kFirstProbation packets
//     (one frame pair: the call's first words are not held back).
// Held packets of a candidate that is given up, and packets beyond the
// hold, are refused and counted.
#ifndef VOE_MEDIA_SOURCE_VALIDATOR_H
#define VOE_MEDIA_SOURCE_VALIDATOR_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace voe {
namespace media {

class SourceValidator {
public:
    static constexpr int kProbation = 4;        // packets (two frame pairs)
    static constexpr int kFirstProbation = 2;
    static constexpr int kQuietMs = 250;
    static constexpr int kMaxMisorder = 100;    // sequence numbers behind
    static constexpr int kMaxDropout = 3000;    // sequence numbers ahead
    static constexpr int kMaxFrameMs = 120;     // per sequence number
    static constexpr int kMaxGapMs = 2000;      // timestamp slack
    static constexpr int kMaxHeld = 16;         // per candidate
    static constexpr int kCandidates = 3;

    enum Verdict {
        kAccept,  // of the latched stream: play it
        kHold,    // held on probation (see TakeHeld)
        kAdopt    // a candidate became the stream: play TakeHeld()
    };

    struct Packet {
        uint32_t ssrc;
        uint16_t sequence;
        uint32_t timestamp;
        int clockRate;
        int64_t nowMs;
    };

    // data/length: the whole packet, copied when it is held.
    Verdict Check(const Packet& p, const uint8_t* data, size_t length);
    struct Held {
        std::vector<uint8_t> data;
        int64_t arrivalMs;
    };
    // After kAdopt: the candidate's packets in arrival order, the one just
    // checked last. Leaves the hold empty.
    std::vector<Held> TakeHeld();
    // Forgets the latched stream and any candidate (nothing is refused).
    void Reset();

    // Packets refused so far.
    unsigned int Refused() const { return refused_; }
    bool Latched() const { return latched_; }
    uint32_t Ssrc() const { return stream_.ssrc; }

private:
    struct Position {
        uint32_t ssrc = 0;
        uint16_t maxSequence = 0;
        uint32_t lastTimestamp = 0;
        int clockRate = 0;
    };
    struct Candidate {
        bool used = false;
        Position at;
        int count = 0;
        uint64_t lastUse = 0;  // order of the last packet it took
        std::vector<Held> held;
    };
    static bool Near(const Position& at, const Packet& p);
    static void MoveTo(Position& at, const Packet& p);
    void Drop(Candidate& c);

    bool latched_ = false;
    Position stream_;
    int64_t lastAcceptMs_ = 0;
    Candidate candidates_[kCandidates];
    uint64_t checks_ = 0;
    std::vector<Held> adopted_;
    unsigned int refused_ = 0;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_SOURCE_VALIDATOR_H
