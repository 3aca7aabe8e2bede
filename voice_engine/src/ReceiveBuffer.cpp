#include "ReceiveBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voe {

namespace {
constexpr int kMinTargetFrames = 1;
constexpr int kMaxTargetFrames = 10;
constexpr int kShrinkIntervalSlots = 33;  // about one second
constexpr int kRecentPlayed = 64;
constexpr int64_t kResyncMs = 2000;

// a - b in timestamp units, across the 2^32 wrap.
int32_t TsDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
}  // namespace

void ReceiveBuffer::Reset() {
    started_ = false;
    playing_ = false;
    frames_.clear();
    played_.clear();
    haveArrival_ = false;
    jitterMs_ = 0.0;
    targetFrames_ = 2;
    slotsSinceShrink_ = 0;
}

void ReceiveBuffer::Restart(uint32_t ssrc, int clockRate, uint32_t timestamp) {
    Reset();
    started_ = true;
    ssrc_ = ssrc;
    clockRate_ = clockRate;
    playTimestamp_ = timestamp;
}

bool ReceiveBuffer::RecentlyPlayed(uint16_t sequenceNumber) const {
    return std::find(played_.begin(), played_.end(), sequenceNumber) != played_.end();
}

void ReceiveBuffer::UpdateTarget(uint32_t timestamp, int64_t arrivalMs) {
    if (haveArrival_) {
        const double transitDiff = static_cast<double>(arrivalMs - lastArrivalMs_) -
                                   TsDiff(timestamp, lastTimestamp_) * 1000.0 / clockRate_;
        jitterMs_ += (std::fabs(transitDiff) - jitterMs_) / 16.0;
    }
    haveArrival_ = true;
    lastArrivalMs_ = arrivalMs;
    lastTimestamp_ = timestamp;
    const int wanted = std::min(kMaxTargetFrames,
                                std::max(kMinTargetFrames, static_cast<int>(std::ceil((3.0 * jitterMs_ + 15.0) / 30.0))));
    if (wanted > targetFrames_) targetFrames_ = wanted;
}

ReceiveBuffer::InsertResult ReceiveBuffer::Insert(int payloadType, uint16_t sequenceNumber, uint32_t timestamp,
                                                  uint32_t ssrc, int clockRate, const uint8_t* payload,
                                                  size_t length, int64_t arrivalMs) {
    if (!started_ || ssrc != ssrc_ || clockRate != clockRate_ ||
        std::llabs(static_cast<long long>(TsDiff(timestamp, playTimestamp_))) > kResyncMs * clockRate_ / 1000) {
        Restart(ssrc, clockRate, timestamp);
    }
    for (const Frame& f : frames_)
        if (f.sequenceNumber == sequenceNumber) return kDuplicate;
    if (RecentlyPlayed(sequenceNumber)) return kDuplicate;
    UpdateTarget(timestamp, arrivalMs);
    if (TsDiff(timestamp, playTimestamp_) < 0) {
        targetFrames_ = std::min(kMaxTargetFrames, targetFrames_ + 1);
        return kLate;
    }
    if (static_cast<int>(frames_.size()) >= kMaxFrames) return kFull;
    Frame frame;
    frame.payloadType = payloadType;
    frame.sequenceNumber = sequenceNumber;
    frame.timestamp = timestamp;
    frame.payload.assign(payload, payload + std::min(length, static_cast<size_t>(kMaxPayload)));
    auto at = std::find_if(frames_.begin(), frames_.end(),
                           [timestamp](const Frame& f) { return TsDiff(f.timestamp, timestamp) > 0; });
    frames_.insert(at, std::move(frame));
    return kInserted;
}

int ReceiveBuffer::BufferedMs() const {
    if (frames_.empty()) return 0;
    const int32_t span = TsDiff(frames_.back().timestamp, playTimestamp_) + static_cast<int32_t>(FrameUnits());
    return span <= 0 ? 0 : static_cast<int>(static_cast<int64_t>(span) * 1000 / clockRate_);
}

ReceiveBuffer::SlotKind ReceiveBuffer::Next(Frame& frame) {
    if (!started_) return kIdle;
    if (!playing_) {
        if (BufferedMs() < TargetMs()) return kIdle;
        playing_ = true;
        // Start at the first held frame.
        if (!frames_.empty()) playTimestamp_ = frames_.front().timestamp;
    }
    // Shrink toward the target, at most a frame a second.
    ++slotsSinceShrink_;
    if (slotsSinceShrink_ >= kShrinkIntervalSlots) {
        const int wanted = std::min(kMaxTargetFrames,
                                    std::max(kMinTargetFrames, static_cast<int>(std::ceil((3.0 * jitterMs_ + 15.0) / 30.0))));
        if (targetFrames_ > wanted) {
            --targetFrames_;
            slotsSinceShrink_ = 0;
        }
        if (BufferedMs() > TargetMs() + 60 && !frames_.empty()) {
            played_.push_back(frames_.front().sequenceNumber);
            if (played_.size() > kRecentPlayed) played_.pop_front();
            playTimestamp_ = frames_.front().timestamp + FrameUnits();
            frames_.pop_front();
            slotsSinceShrink_ = 0;
        }
    }
    // Frames that the playout position passed (after a shrink) are late.
    while (!frames_.empty() && TsDiff(frames_.front().timestamp, playTimestamp_) < 0) frames_.pop_front();
    if (!frames_.empty() && TsDiff(frames_.front().timestamp, playTimestamp_) < static_cast<int32_t>(FrameUnits())) {
        frame = std::move(frames_.front());
        frames_.pop_front();
        played_.push_back(frame.sequenceNumber);
        if (played_.size() > kRecentPlayed) played_.pop_front();
        playTimestamp_ = frame.timestamp;
        return kFrame;
    }
    playTimestamp_ += FrameUnits();
    return kMissing;
}

void ReceiveBuffer::FramePlayed(uint32_t timestampUnits) {
    playTimestamp_ += timestampUnits > 0 ? timestampUnits : FrameUnits();
}

}  // namespace voe
