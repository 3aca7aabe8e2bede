#include "JitterBuffer.h"

#include <string.h>

namespace voe {
namespace media {

namespace {

// Serial number order of RFC 1982 for 32-bit timestamps.
int32_t Distance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

constexpr int kStallGets = 2;          // kMissing answers on an empty buffer before giving up
constexpr int kNewStreamSeconds = 10;

}  // namespace

JitterBuffer::JitterBuffer(int clockRate, int frameSamples, int maxFrames)
    : clockRate_(clockRate > 0 ? clockRate : 16000),
      frameSamples_(frameSamples > 0 ? frameSamples : clockRate_ * 30 / 1000),
      maxFrames_(maxFrames > 0 ? maxFrames : 1),
      slots_(static_cast<size_t>(maxFrames_)),
      count_(0),
      delay_(static_cast<int>(static_cast<int64_t>(frameSamples_) * 1000 / clockRate_) + DelayEstimator::kMarginMs),
      minDelayMs_(20),
      maxDelayMs_(1000)
{
    memset(&stats_, 0, sizeof(stats_));
    for (Slot& s : slots_) s.used = false;
    haveTransitBase_ = false;
    transitBaseMs_ = 0;
    transitBaseTimestamp_ = 0;
    ForgetStream();
}

void JitterBuffer::ForgetStream()
{
    for (Slot& s : slots_) s.used = false;
    count_ = 0;
    playing_ = false;
    haveStream_ = false;
    silent_ = false;
    nextTimestamp_ = 0;
    lastTimestamp_ = 0;
    lastSequence_ = 0;
    lastSamples_ = frameSamples_;
    emptyGets_ = 0;
    waitingSinceMs_ = 0;
    haveTransitBase_ = false;
    delay_.ForgetBase();
}

void JitterBuffer::Reset() { ForgetStream(); }

void JitterBuffer::SetDelayLimits(int minMs, int maxMs)
{
    if (minMs < 0 || maxMs < minMs) return;
    minDelayMs_ = minMs;
    maxDelayMs_ = maxMs;
}

int JitterBuffer::ToMs(int64_t samples) const { return static_cast<int>(samples * 1000 / clockRate_); }

int JitterBuffer::TargetDelayMs() const
{
    // At least a frame above the margin: with one frame per packet, the
    // next frame may always be a frame late, and the one after a lost
    // frame must be there when its turn comes.
    int t = delay_.TargetMs();
    const int floor = ToMs(frameSamples_) + DelayEstimator::kMarginMs;
    if (t < floor) t = floor;
    return t < minDelayMs_ ? minDelayMs_ : t > maxDelayMs_ ? maxDelayMs_ : t;
}

// Buffered audio beyond the target; playout has to catch up by as much.
int JitterBuffer::ExcessMs() const { return ToMs(BufferedSamples()) - TargetDelayMs(); }

int JitterBuffer::FindSlot(uint32_t timestamp) const
{
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].used && slots_[i].frame.timestamp == timestamp) return static_cast<int>(i);
    return -1;
}

int JitterBuffer::OldestSlot() const
{
    int best = -1;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].used) continue;
        if (best < 0 || Distance(slots_[best].frame.timestamp, slots_[i].frame.timestamp) < 0)
            best = static_cast<int>(i);
    }
    return best;
}

void JitterBuffer::Remove(int slot)
{
    if (slot >= 0 && slots_[slot].used) {
        slots_[slot].used = false;
        --count_;
    }
}

int JitterBuffer::BufferedSamples() const
{
    int oldest = OldestSlot();
    if (oldest < 0) return 0;
    uint32_t start = playing_ ? nextTimestamp_ : slots_[oldest].frame.timestamp;
    int64_t end = 0;
    for (const Slot& s : slots_) {
        if (!s.used) continue;
        int64_t e = static_cast<int64_t>(Distance(start, s.frame.timestamp)) + s.frame.samples;
        if (e > end) end = e;
    }
    return static_cast<int>(end);
}

void JitterBuffer::MeasureTransit(uint32_t timestamp, int64_t arrivalMs)
{
    if (!haveTransitBase_) {
        haveTransitBase_ = true;
        transitBaseMs_ = arrivalMs;
        transitBaseTimestamp_ = timestamp;
    }
    // How much later than its timestamp says a packet arrived, relative to
    // the stream's first packet.
    const int64_t transit = (arrivalMs - transitBaseMs_) -
                            static_cast<int64_t>(Distance(transitBaseTimestamp_, timestamp)) * 1000 / clockRate_;
    delay_.Update(transit, arrivalMs);
}

bool JitterBuffer::Put(uint16_t sequence, uint32_t timestamp, uint8_t payloadType, bool marker,
                       const uint8_t* payload, int length, int samples, bool silence, int64_t arrivalMs)
{
    if (payload == nullptr || length <= 0 || length > kMaxPayload) return false;
    if (samples <= 0) samples = frameSamples_;
    // No single frame lasts longer than a second.
    if (samples > clockRate_) samples = clockRate_;

    // A timestamp far from the stream's is a new stream (the sender
    // restarted): start over rather than wait for it or call it late.
    const int64_t jump = static_cast<int64_t>(kNewStreamSeconds) * clockRate_;
    uint32_t reference = 0;
    bool haveReference = false;
    if (haveStream_) {
        reference = lastTimestamp_;
        haveReference = true;
    } else if (count_ > 0) {
        reference = slots_[OldestSlot()].frame.timestamp;
        haveReference = true;
    }
    if (haveReference) {
        int64_t d = Distance(reference, timestamp);
        if (d > jump || d < -jump) ForgetStream();
    }

    MeasureTransit(timestamp, arrivalMs);

    if (haveStream_ && Distance(lastTimestamp_, timestamp) <= 0) {
        if (timestamp == lastTimestamp_ && sequence == lastSequence_) {
            ++stats_.packetsDuplicate;
        } else {
            ++stats_.packetsLate;
        }
        return false;
    }
    if (playing_ && Distance(nextTimestamp_, timestamp) < 0) {
        ++stats_.packetsLate;  // its place was concealed already
        return false;
    }
    for (const Slot& s : slots_) {
        if (s.used && (s.frame.timestamp == timestamp || s.frame.sequence == sequence)) {
            ++stats_.packetsDuplicate;
            return false;
        }
    }

    if (count_ >= maxFrames_) {
        int oldest = OldestSlot();
        ++stats_.packetsOverflow;
        if (Distance(slots_[oldest].frame.timestamp, timestamp) < 0) return false;  // older than all held
        Remove(oldest);
    }
    if (count_ == 0 && !playing_) waitingSinceMs_ = arrivalMs;

    Slot* slot = nullptr;
    for (Slot& s : slots_) {
        if (!s.used) { slot = &s; break; }
    }
    slot->used = true;
    slot->arrivalMs = arrivalMs;
    Frame& f = slot->frame;
    f.sequence = sequence;
    f.timestamp = timestamp;
    f.payloadType = payloadType;
    f.marker = marker;
    f.silence = silence;
    f.samples = samples;
    f.length = length;
    memcpy(f.payload, payload, static_cast<size_t>(length));
    ++count_;
    ++stats_.packetsReceived;
    return true;
}

bool JitterBuffer::StartIfDue(int64_t nowMs)
{
    if (count_ == 0) return false;
    int wait = TargetDelayMs();
    if (wait > kMaxStartMs) wait = kMaxStartMs;
    if (nowMs - waitingSinceMs_ < wait && ToMs(BufferedSamples()) < wait) return false;
    playing_ = true;
    nextTimestamp_ = slots_[OldestSlot()].frame.timestamp;
    emptyGets_ = 0;
    silent_ = false;
    return true;
}

void JitterBuffer::Advance(uint32_t limit, bool haveLimit)
{
    int step = lastSamples_;
    if (haveLimit) {
        int32_t gap = Distance(nextTimestamp_, limit);
        if (gap < step) step = gap;
    }
    lastTimestamp_ = nextTimestamp_;
    haveStream_ = true;
    nextTimestamp_ += static_cast<uint32_t>(step);
}

JitterBuffer::Result JitterBuffer::Get(int64_t nowMs, Frame* frame, int* samples)
{
    int dummy;
    if (samples == nullptr) samples = &dummy;
    *samples = lastSamples_;

    if (!playing_ && !StartIfDue(nowMs)) {
        ++stats_.framesSilence;
        return kSilence;
    }

    // Frames that fell behind the playout point (overlapping durations).
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].used && Distance(nextTimestamp_, slots_[i].frame.timestamp) < 0) {
            Remove(static_cast<int>(i));
            ++stats_.packetsLate;
        }
    }

    int slot = FindSlot(nextTimestamp_);
    const int frameMs = ToMs(lastSamples_) > 0 ? ToMs(lastSamples_) : 1;
    // Catch up in silence first: skip a silence frame while another frame
    // follows it and a frame or more above the target is held.
    if (slot >= 0 && slots_[slot].frame.silence && count_ > 1 && ExcessMs() >= frameMs) {
        nextTimestamp_ += static_cast<uint32_t>(slots_[slot].frame.samples);
        Remove(slot);
        ++stats_.framesDropped;
        slot = FindSlot(nextTimestamp_);
    }
    if (slot >= 0) {
        Frame& f = slots_[slot].frame;
        // During speech: the caller plays this frame 10 ms shorter.
        const bool shorten = !f.silence && ExcessMs() >= frameMs && ToMs(f.samples) >= 20;
        if (shorten) ++stats_.framesShortened;
        if (frame != nullptr) {
            frame->sequence = f.sequence;
            frame->timestamp = f.timestamp;
            frame->payloadType = f.payloadType;
            frame->marker = f.marker;
            frame->silence = f.silence;
            frame->shorten = shorten;
            frame->samples = f.samples;
            frame->length = f.length;
            memcpy(frame->payload, f.payload, static_cast<size_t>(f.length));
        }
        lastTimestamp_ = f.timestamp;
        lastSequence_ = f.sequence;
        lastSamples_ = f.samples;
        haveStream_ = true;
        silent_ = f.silence;
        nextTimestamp_ += static_cast<uint32_t>(f.samples);
        emptyGets_ = 0;
        *samples = f.samples;
        Remove(slot);
        ++stats_.framesPlayed;
        return kFrame;
    }

    if (count_ > 0) {
        int oldest = OldestSlot();
        const Slot& next = slots_[oldest];
        // A new talkspurt after a gap: play it after its own wait, not at once.
        if (next.frame.marker && Distance(nextTimestamp_, next.frame.timestamp) > lastSamples_) {
            playing_ = false;
            waitingSinceMs_ = next.arrivalMs;
            lastTimestamp_ = nextTimestamp_ - 1;  // everything before it is over
            haveStream_ = true;
            return Get(nowMs, frame, samples);
        }
        // The frames waited for on an empty buffer were lost, not late: the
        // kMissing answers of the wait stood in for them, so playout goes
        // on after them instead of concealing them again a frame later.
        if (emptyGets_ > 0) {
            int64_t skip = static_cast<int64_t>(emptyGets_) * lastSamples_;
            const int32_t gap = Distance(nextTimestamp_, next.frame.timestamp);
            if (skip > gap) skip = gap;
            emptyGets_ = 0;
            if (skip > 0) {
                lastTimestamp_ = nextTimestamp_ + static_cast<uint32_t>(skip) - 1;
                nextTimestamp_ += static_cast<uint32_t>(skip);
                return Get(nowMs, frame, samples);
            }
        }
        Advance(next.frame.timestamp, true);
        if (silent_) {
            ++stats_.framesSilence;
            return kSilence;
        }
        ++stats_.framesMissing;
        return kMissing;
    }

    // Nothing held at all.
    if (silent_ || ++emptyGets_ > kStallGets) {
        playing_ = false;
        emptyGets_ = 0;
        ++stats_.framesSilence;
        return kSilence;
    }
    ++stats_.framesMissing;
    return kMissing;
}

const JitterBuffer::Frame* JitterBuffer::NextFrame() const
{
    if (!playing_) return nullptr;
    const int slot = FindSlot(nextTimestamp_);
    return slot < 0 ? nullptr : &slots_[slot].frame;
}

JitterStats JitterBuffer::Stats() const
{
    JitterStats s = stats_;
    s.targetDelayMs = TargetDelayMs();
    s.currentDelayMs = ToMs(BufferedSamples());
    return s;
}

}  // namespace media
}  // namespace voe
