#include "PacketBuffer.h"

#include <string.h>

namespace voe {
namespace media {

PacketBuffer::PacketBuffer(int maxFrames)
    : maxFrames_(maxFrames > 0 ? maxFrames : 1),
      used_(static_cast<size_t>(maxFrames_), false),
      slots_(static_cast<size_t>(maxFrames_))
{
}

int PacketBuffer::SlotOf(uint32_t timestamp) const
{
    for (size_t i = 0; i < slots_.size(); ++i)
        if (used_[i] && slots_[i].timestamp == timestamp) return static_cast<int>(i);
    return -1;
}

int PacketBuffer::OldestSlot() const
{
    int best = -1;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!used_[i]) continue;
        if (best < 0 || TimestampDistance(slots_[best].timestamp, slots_[i].timestamp) < 0)
            best = static_cast<int>(i);
    }
    return best;
}

PacketBuffer::InsertResult PacketBuffer::Insert(const Frame& frame)
{
    if (frame.length <= 0 || frame.length > kMaxPayload) return kRefused;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (used_[i] && (slots_[i].timestamp == frame.timestamp || slots_[i].sequence == frame.sequence))
            return kDuplicate;
    }
    if (count_ >= maxFrames_) {
        const int oldest = OldestSlot();
        ++overflows_;
        if (TimestampDistance(slots_[oldest].timestamp, frame.timestamp) < 0) return kRefused;  // older than all held
        used_[oldest] = false;
        --count_;
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (used_[i]) continue;
        Frame& f = slots_[i];
        // Header fields, then only the payload's own bytes.
        f.sequence = frame.sequence;
        f.timestamp = frame.timestamp;
        f.payloadType = frame.payloadType;
        f.marker = frame.marker;
        f.silence = frame.silence;
        f.samples = frame.samples;
        f.length = frame.length;
        f.arrivalMs = frame.arrivalMs;
        memcpy(f.payload, frame.payload, static_cast<size_t>(frame.length));
        used_[i] = true;
        ++count_;
        return kInserted;
    }
    return kRefused;  // not reached: a slot was freed above
}

const PacketBuffer::Frame* PacketBuffer::Find(uint32_t timestamp) const
{
    const int slot = SlotOf(timestamp);
    return slot < 0 ? nullptr : &slots_[slot];
}

const PacketBuffer::Frame* PacketBuffer::Oldest() const
{
    const int slot = OldestSlot();
    return slot < 0 ? nullptr : &slots_[slot];
}

void PacketBuffer::Remove(uint32_t timestamp)
{
    const int slot = SlotOf(timestamp);
    if (slot < 0) return;
    used_[slot] = false;
    --count_;
}

int PacketBuffer::DropBefore(uint32_t timestamp)
{
    int dropped = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (used_[i] && TimestampDistance(timestamp, slots_[i].timestamp) < 0) {
            used_[i] = false;
            --count_;
            ++dropped;
        }
    }
    return dropped;
}

void PacketBuffer::Clear()
{
    for (size_t i = 0; i < used_.size(); ++i) used_[i] = false;
    count_ = 0;
}

int PacketBuffer::SpanFrom(uint32_t from) const
{
    int64_t end = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!used_[i]) continue;
        const int64_t e = static_cast<int64_t>(TimestampDistance(from, slots_[i].timestamp)) + slots_[i].samples;
        if (e > end) end = e;
    }
    return static_cast<int>(end);
}

}  // namespace media
}  // namespace voe
