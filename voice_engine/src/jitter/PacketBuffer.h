// The frames a jitter buffer holds, nothing more: stored by timestamp,
// found by timestamp, the oldest first. It decides nothing about time.
//
// Rules it keeps:
//   * at most maxFrames frames of at most kMaxPayload bytes each; when full,
//     a frame older than all held is refused and otherwise the oldest held
//     goes (counted as overflow);
//   * a frame with the timestamp or the sequence number of a held one is a
//     duplicate and refused;
//   * timestamps are compared in serial number order (RFC 1982), so they
//     wrap.
#ifndef VOE_MEDIA_PACKET_BUFFER_H
#define VOE_MEDIA_PACKET_BUFFER_H

#include <stdint.h>

#include <vector>

namespace voe {
namespace media {

// Serial number order of RFC 1982 for 32-bit timestamps: > 0 when `to`
// comes after `from`.
inline int32_t TimestampDistance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

class PacketBuffer {
public:
    static constexpr int kMaxPayload = 1500;

    struct Frame {
        uint16_t sequence;
        uint32_t timestamp;
        uint8_t payloadType;
        bool marker;
        bool silence;      // a silence descriptor or comfort noise frame
        int samples;       // duration in timestamp units
        int length;        // payload bytes
        int64_t arrivalMs;
        uint8_t payload[kMaxPayload];
    };

    enum InsertResult { kInserted = 0, kDuplicate = 1, kRefused = 2 };

    explicit PacketBuffer(int maxFrames);

    // Copies the frame in (payload of 1 .. kMaxPayload bytes).
    InsertResult Insert(const Frame& frame);
    // The held frame of that timestamp, or null.
    const Frame* Find(uint32_t timestamp) const;
    // The held frame with the earliest timestamp, or null.
    const Frame* Oldest() const;
    void Remove(uint32_t timestamp);
    // Drops every frame before `timestamp`; returns how many.
    int DropBefore(uint32_t timestamp);
    void Clear();

    int Count() const { return count_; }
    unsigned int Overflows() const { return overflows_; }
    // From `from` to the end of the latest frame held, in timestamp units
    // (0 when nothing is held); gaps count.
    int SpanFrom(uint32_t from) const;

private:
    int SlotOf(uint32_t timestamp) const;
    int OldestSlot() const;

    int maxFrames_;
    std::vector<bool> used_;
    std::vector<Frame> slots_;
    int count_ = 0;
    unsigned int overflows_ = 0;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_PACKET_BUFFER_H
