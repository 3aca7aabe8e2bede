// One direction of a call as captured: its paired datagrams split into
// frames and numbered as the receiver does (second frame: sequence + 1,
// timestamp + 480), and what the wire tells about them.
//   lost       frames the network lost, not sent: the sender's pauses,
//              duplicate: frames whose number had come before, all three
//              as voicecall counts them (CFrameSequence.h)
//   reordered  frames that came after a frame of a higher number
//   jitter     RFC 3550 interarrival jitter of the pairs, 16 kHz clock
//   spurts     runs of pairs with a non-zero pair level
#ifndef WIREAUDIO_CWIRESTREAM_H
#define WIREAUDIO_CWIRESTREAM_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CFrameSequence.h"

struct CWireFrame {
    int64_t sequence = 0;   // unwrapped
    int64_t timestamp = 0;  // unwrapped
    int64_t pairSequence = 0;  // of the datagram's header, unwrapped
    int pairLevel = 0;
    double arrival = 0;     // seconds, capture time
    int payloadType = 0;
    bool silence = false;   // a silence descriptor (13 bytes under 103)
    std::vector<uint8_t> payload;
};

class CWireStream {
public:
    static constexpr int kFrameTicks = 480;
    static constexpr int kClockRate = 16000;
    static constexpr int kSidBytes = 13;
    static constexpr int kPayloadOpus = 103;
    static constexpr int64_t kSeenSpan = 65536;

    CWireStream(const std::string& src, const std::string& dst, uint32_t ssrc)
        : src_(src), dst_(dst), ssrc_(ssrc) {}

    // A datagram of this direction; false (and not counted) unless it is a pair.
    bool Add(double arrival, const uint8_t* data, size_t length);

    const std::string& Source() const { return src_; }
    const std::string& Destination() const { return dst_; }
    uint32_t Ssrc() const { return ssrc_; }
    const std::vector<CWireFrame>& Frames() const { return frames_; }
    // The frames with the timestamps they were made with: a pair whose
    // first frame is a silence descriptor travels under its second frame's
    // header, so its frames go one frame back; every other pair carries
    // its first frame's numbers.
    std::vector<CWireFrame> Placed() const;
    // (arrival, pair level / 2) of every pair: the level that the sending
    // library handed to its application with it.
    const std::vector<std::pair<double, unsigned>>& Levels() const { return levels_; }

    uint64_t Packets() const { return packets_; }
    uint64_t Bytes() const { return bytes_; }
    uint64_t SilenceFrames() const { return silence_; }
    int64_t Expected() const { return frames_.empty() ? 0 : highest_ - lowest_ + 1; }
    uint64_t Lost() const { return sequence_.LostFrames(); }
    uint64_t NotSent() const { return sequence_.NotSentFrames(); }
    uint64_t Duplicate() const { return sequence_.DuplicateFrames(); }
    uint64_t Reordered() const { return reordered_; }
    double JitterMs() const { return jitter_ * 1000.0 / kClockRate; }
    double MaxJitterMs() const { return maxJitter_ * 1000.0 / kClockRate; }
    uint64_t TalkSpurts() const { return spurts_; }
    double FirstArrival() const { return first_; }
    double LastArrival() const { return last_; }
    // Bits per second of RTP (header, pair word and frames) over the stream.
    double BitRate() const;

private:
    static int64_t Unwrap(int64_t reference, uint64_t value, int bits);

    std::string src_, dst_;
    uint32_t ssrc_;
    std::vector<CWireFrame> frames_;
    std::vector<std::pair<double, unsigned>> levels_;
    CFrameSequence sequence_;
    std::set<int64_t> seen_;  // frame numbers of the last kSeenSpan, for reordering
    uint64_t packets_ = 0, bytes_ = 0, silence_ = 0, reordered_ = 0, spurts_ = 0;
    int64_t lowest_ = 0, highest_ = 0, lastTimestamp_ = 0;
    double jitter_ = 0, maxJitter_ = 0, transit_ = 0, first_ = 0, last_ = 0;
    bool talking_ = false;
};

#endif  // WIREAUDIO_CWIRESTREAM_H
