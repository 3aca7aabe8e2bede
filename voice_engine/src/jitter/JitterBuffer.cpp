#include "JitterBuffer.h"

#include <string.h>

namespace voe {
namespace media {

namespace {

constexpr int kNewStreamSeconds = 10;
// Decisions that change only the buffer's state (start, skip, drop) before
// one that gives audio; more never happen, the bound only guards the loop.
constexpr int kMaxStepsPerGet = 8;
// A path that let a frame overtake another within this long still does.
constexpr int64_t kReorderMemoryMs = DelayManager::kHoldMs;

}  // namespace

JitterBuffer::JitterBuffer(int clockRate, int frameSamples, int maxFrames)
    : clockRate_(clockRate > 0 ? clockRate : 16000),
      frameSamples_(frameSamples > 0 ? frameSamples : clockRate_ * 30 / 1000),
      packets_(maxFrames),
      delay_(static_cast<int>(static_cast<int64_t>(frameSamples_) * 1000 / clockRate_) + DelayManager::kMarginMs),
      minDelayMs_(20),
      maxDelayMs_(1000)
{
    memset(&stats_, 0, sizeof(stats_));
    ForgetStream();
}

void JitterBuffer::ForgetStream()
{
    packets_.Clear();
    playing_ = false;
    haveStream_ = false;
    silent_ = false;
    nextTimestamp_ = 0;
    lastTimestamp_ = 0;
    lastSequence_ = 0;
    lastSamples_ = frameSamples_;
    waits_ = 0;
    dryExpands_ = 0;
    catchUpUntilMs_ = 0;
    shedDueSinceMs_ = -1;
    keptExcessMs_ = 0;
    afterShed_ = false;
    lastGetMs_ = 0;
    lastOperation_ = DecisionLogic::kIdle;
    haveTransitBase_ = false;
    transitBaseMs_ = 0;
    transitBaseTimestamp_ = 0;
    haveNewest_ = false;
    newestTimestamp_ = 0;
    haveReorder_ = false;
    lastReorderMs_ = 0;
    delay_.Forget();
}

void JitterBuffer::Reset() { ForgetStream(); }

void JitterBuffer::SetDelayLimits(int minMs, int maxMs)
{
    if (minMs < 0 || maxMs < minMs) return;
    minDelayMs_ = minMs;
    maxDelayMs_ = maxMs;
}

int JitterBuffer::ToMs(int64_t samples) const { return static_cast<int>(samples * 1000 / clockRate_); }

int64_t JitterBuffer::Transit(uint32_t timestamp, int64_t atMs) const
{
    return (atMs - transitBaseMs_) -
           static_cast<int64_t>(TimestampDistance(transitBaseTimestamp_, timestamp)) * 1000 / clockRate_;
}

int JitterBuffer::TargetDelayMs() const
{
    // At least a frame above the margin: with one frame per packet, the
    // next frame may always be a frame late, and the one after a lost frame
    // must be there when its turn comes. (It is what frames in pairs need
    // anyway: the first waits a frame for the second.)
    int t = delay_.TargetMs();
    const int floor = ToMs(frameSamples_) + DelayManager::kMarginMs;
    if (t < floor) t = floor;
    return t < minDelayMs_ ? minDelayMs_ : t > maxDelayMs_ ? maxDelayMs_ : t;
}

int64_t JitterBuffer::TargetTransit() const { return delay_.BaseTransitMs() + TargetDelayMs(); }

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
    const PacketBuffer::Frame* oldest = packets_.Oldest();
    if (haveStream_ || oldest != nullptr) {
        const uint32_t reference = haveStream_ ? lastTimestamp_ : oldest->timestamp;
        const int64_t d = TimestampDistance(reference, timestamp);
        if (d > jump || d < -jump) ForgetStream();
    }

    if (haveStream_ && timestamp == lastTimestamp_ && sequence == lastSequence_) {
        ++stats_.packetsDuplicate;
        return false;
    }
    if (!haveTransitBase_) {
        haveTransitBase_ = true;
        transitBaseMs_ = arrivalMs;
        transitBaseTimestamp_ = timestamp;
    }
    // Late frames teach the delay manager too: they are what it must cover.
    delay_.Update(Transit(timestamp, arrivalMs), arrivalMs);
    if (!haveNewest_ || TimestampDistance(newestTimestamp_, timestamp) > 0) {
        haveNewest_ = true;
        newestTimestamp_ = timestamp;
    } else if (timestamp != newestTimestamp_) {
        haveReorder_ = true;
        lastReorderMs_ = arrivalMs;
    }

    if (haveStream_ && TimestampDistance(lastTimestamp_, timestamp) <= 0) {
        ++stats_.packetsLate;
        return false;
    }
    if (playing_ && TimestampDistance(nextTimestamp_, timestamp) < 0) {
        ++stats_.packetsLate;  // its place was concealed already
        return false;
    }

    PacketBuffer::Frame f;
    f.sequence = sequence;
    f.timestamp = timestamp;
    f.payloadType = payloadType;
    f.marker = marker;
    f.silence = silence;
    f.samples = samples;
    f.length = length;
    f.arrivalMs = arrivalMs;
    memcpy(f.payload, payload, static_cast<size_t>(length));
    switch (packets_.Insert(f)) {
    case PacketBuffer::kInserted:
        ++stats_.packetsReceived;
        return true;
    case PacketBuffer::kDuplicate:
        ++stats_.packetsDuplicate;
        return false;
    case PacketBuffer::kRefused:
        break;
    }
    return false;
}

DecisionLogic::State JitterBuffer::Observe(int64_t nowMs) const
{
    DecisionLogic::State s;
    memset(&s, 0, sizeof(s));
    s.playing = playing_;
    s.inSilence = silent_;
    s.waits = waits_;
    s.dryExpands = dryExpands_;
    s.learning = delay_.Learning();
    s.catchingUp = playing_ && nowMs < catchUpUntilMs_;
    s.keptExcessMs = KeptExcessMs();
    s.frameMs = ToMs(lastSamples_) > 0 ? ToMs(lastSamples_) : 1;
    const PacketBuffer::Frame* oldest = packets_.Oldest();
    if (!playing_) {
        if (oldest != nullptr) {
            // The oldest frame held has waited its delay once playout, if
            // it started now, would keep the target; a target far above the
            // path's base waits no more than kMaxStartMs.
            int64_t wait = TargetTransit();
            const int64_t cap = delay_.BaseTransitMs() + kMaxStartMs;
            if (wait > cap) wait = cap;
            s.startDue = Transit(oldest->timestamp, nowMs) >= wait;
            // The stream's first start: the path's base is one or two
            // packets old, so the first frame also waits the target from
            // its own arrival (or until that much audio is held).
            if (!haveStream_ && s.startDue) {
                const int first = TargetDelayMs() < kMaxStartMs ? TargetDelayMs() : kMaxStartMs;
                s.startDue = nowMs - oldest->arrivalMs >= first || ToMs(packets_.SpanFrom(oldest->timestamp)) >= first;
            }
        }
        return s;
    }
    const PacketBuffer::Frame* next = packets_.Find(nextTimestamp_);
    s.nextHeld = next != nullptr;
    s.nextSilence = next != nullptr && next->silence;
    s.laterHeld = packets_.Count() > (next != nullptr ? 1 : 0);
    s.newTalkspurt = next == nullptr && oldest != nullptr && oldest->marker &&
                     TimestampDistance(nextTimestamp_, oldest->timestamp) > lastSamples_;
    s.excessMs = static_cast<int>(Transit(nextTimestamp_, nowMs) - TargetTransit());
    s.reordering = haveReorder_ && nowMs - lastReorderMs_ <= kReorderMemoryMs;
    return s;
}

void JitterBuffer::Advance(uint32_t limit, bool haveLimit)
{
    int step = lastSamples_;
    if (haveLimit) {
        const int32_t gap = TimestampDistance(nextTimestamp_, limit);
        if (gap < step) step = gap;
    }
    lastTimestamp_ = nextTimestamp_;
    haveStream_ = true;
    nextTimestamp_ += static_cast<uint32_t>(step);
    waits_ = 0;
}

void JitterBuffer::Shed(int64_t nowMs)
{
    // Each frame dropped brings playout its duration nearer the target;
    // it stops within half a frame of it, and before the newest frame
    // held. A gap among the stale frames goes with them.
    int64_t excess = Transit(nextTimestamp_, nowMs) - TargetTransit() - KeptExcessMs();
    while (packets_.Count() > 0) {
        const PacketBuffer::Frame* next = packets_.Find(nextTimestamp_);
        const PacketBuffer::Frame* oldest = packets_.Oldest();
        if (next == nullptr && TimestampDistance(nextTimestamp_, oldest->timestamp) <= 0) break;
        const int32_t step = next != nullptr ? next->samples
                                             : TimestampDistance(nextTimestamp_, oldest->timestamp);
        const int stepMs = ToMs(step);
        if (excess - stepMs < -(ToMs(lastSamples_) / 2)) break;
        if (next != nullptr) {
            if (packets_.Count() == 1) break;  // the newest stays: something to play
            packets_.Remove(next->timestamp);
            ++stats_.framesShed;
        }
        lastTimestamp_ = nextTimestamp_ + static_cast<uint32_t>(step) - 1;
        haveStream_ = true;
        nextTimestamp_ += static_cast<uint32_t>(step);
        excess -= stepMs;
        afterShed_ = true;
    }
    waits_ = 0;
}

JitterBuffer::Result JitterBuffer::Play(const PacketBuffer::Frame& f, DecisionLogic::Operation op, bool stale,
                                        Frame* frame, int* samples)
{
    Stretch stretch = kAsIs;
    if (!f.silence && ToMs(f.samples) >= 20) {
        if (op == DecisionLogic::kAccelerate) stretch = kShorter;
        if (op == DecisionLogic::kFastAccelerate) stretch = ToMs(f.samples) >= 30 ? kMuchShorter : kShorter;
        if (op == DecisionLogic::kPreemptiveExpand) stretch = kLonger;
    }
    if (stretch == kShorter || stretch == kMuchShorter) ++stats_.framesShortened;
    if (stretch == kLonger) ++stats_.framesLengthened;
    if (frame != nullptr) {
        frame->sequence = f.sequence;
        frame->timestamp = f.timestamp;
        frame->payloadType = f.payloadType;
        frame->marker = f.marker;
        frame->silence = f.silence;
        frame->stretch = stretch;
        frame->afterShed = afterShed_;
        frame->stale = stale;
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
    waits_ = 0;
    dryExpands_ = 0;
    afterShed_ = false;
    *samples = f.samples;
    packets_.Remove(f.timestamp);
    ++stats_.framesPlayed;
    return kFrame;
}

int JitterBuffer::KeptExcessMs() const
{
    // Kept on the audio's timeline; told as of the decision, not below 0
    // (playout never holds less than its target on purpose).
    const int kept = static_cast<int>(keptExcessMs_ + (keptExcessMs_ < 0 ? -0.5 : 0.5)) + leadMs_;
    return kept > 0 ? kept : 0;
}

JitterBuffer::Result JitterBuffer::Get(int64_t nowMs, int leadMs, Frame* frame, int* samples)
{
    leadMs_ = leadMs < 0 ? 0 : leadMs > kMaxLeadMs ? kMaxLeadMs : leadMs;
    int dummy;
    if (samples == nullptr) samples = &dummy;
    *samples = lastSamples_;
    lastGetMs_ = nowMs;

    for (int step = 0; step < kMaxStepsPerGet; ++step) {
        // Frames that fell behind the playout point (overlapping durations).
        if (playing_) stats_.packetsLate += static_cast<unsigned int>(packets_.DropBefore(nextTimestamp_));
        DecisionLogic::State state = Observe(nowMs);
        // Playout a spike's queue behind: how long the talkspurt has played
        // on waiting for a pause.
        const bool behind = state.playing && state.nextHeld && state.laterHeld && !state.learning &&
                            state.excessMs >= DecisionLogic::kShedMs;
        if (!behind) shedDueSinceMs_ = -1;
        else if (shedDueSinceMs_ < 0) shedDueSinceMs_ = nowMs;
        state.shedDue = behind && nowMs - shedDueSinceMs_ >= shedWaitMs_;
        if (behind) catchUpUntilMs_ = nowMs + kCatchUpHoldMs;
        if (state.playing && state.nextHeld && !state.nextSilence && !state.learning && !state.catchingUp &&
            !behind) {
            const int e = state.excessMs < 0 ? 0 : state.excessMs > DecisionLogic::kAccelerateMs
                                                      ? DecisionLogic::kAccelerateMs
                                                      : state.excessMs;
            keptExcessMs_ += (e - leadMs_ - keptExcessMs_) / 16;
        }
        state.keptExcessMs = KeptExcessMs();
        const DecisionLogic::Operation op = DecisionLogic::Decide(state);
        lastOperation_ = op;
        const PacketBuffer::Frame* next = playing_ ? packets_.Find(nextTimestamp_) : nullptr;
        const PacketBuffer::Frame* oldest = packets_.Oldest();
        switch (op) {
        case DecisionLogic::kNormal:
        case DecisionLogic::kAccelerate:
        case DecisionLogic::kFastAccelerate:
        case DecisionLogic::kPreemptiveExpand:
            if (op == DecisionLogic::kFastAccelerate) catchUpUntilMs_ = nowMs + kCatchUpHoldMs;
            if (op == DecisionLogic::kPreemptiveExpand) catchUpUntilMs_ = 0;
            return Play(*next, op, state.laterHeld && state.excessMs - state.keptExcessMs >= state.frameMs, frame,
                        samples);
        case DecisionLogic::kExpand:
            if (oldest != nullptr) {
                dryExpands_ = 0;
                Advance(oldest->timestamp, true);
            } else {
                ++dryExpands_;
                Advance(0, false);
            }
            ++stats_.framesMissing;
            return kMissing;
        case DecisionLogic::kWait:
            ++waits_;
            ++stats_.framesMissing;
            ++stats_.framesWaited;
            return kMissing;
        case DecisionLogic::kComfortNoise:
            Advance(oldest->timestamp, true);
            ++stats_.framesSilence;
            return kSilence;
        case DecisionLogic::kComfortNoiseWait:
        case DecisionLogic::kIdle:
            ++stats_.framesSilence;
            return kSilence;
        case DecisionLogic::kStart:
            playing_ = true;
            nextTimestamp_ = oldest->timestamp;
            waits_ = 0;
            dryExpands_ = 0;
            silent_ = false;
            continue;
        case DecisionLogic::kStop:
            playing_ = false;
            waits_ = 0;
            dryExpands_ = 0;
            ++stats_.framesSilence;
            return kSilence;
        case DecisionLogic::kRestart:
            playing_ = false;
            waits_ = 0;
            lastTimestamp_ = nextTimestamp_ - 1;  // everything before it is over
            haveStream_ = true;
            continue;
        case DecisionLogic::kDropSilence:
            nextTimestamp_ += static_cast<uint32_t>(next->samples);
            packets_.Remove(next->timestamp);
            ++stats_.framesDropped;
            continue;
        case DecisionLogic::kShed:
            Shed(nowMs);
            shedDueSinceMs_ = -1;
            continue;
        case DecisionLogic::kSkipWaited: {
            // The frames waited for were lost, not late: the waits stood in
            // for them, so playout goes on after them instead of concealing
            // them again.
            int64_t skip = static_cast<int64_t>(waits_) * lastSamples_;
            const int32_t gap = TimestampDistance(nextTimestamp_, oldest->timestamp);
            if (skip > gap) skip = gap;
            waits_ = 0;
            if (skip > 0) {
                lastTimestamp_ = nextTimestamp_ + static_cast<uint32_t>(skip) - 1;
                nextTimestamp_ += static_cast<uint32_t>(skip);
            }
            continue;
        }
        }
    }
    ++stats_.framesSilence;
    return kSilence;
}

const PacketBuffer::Frame* JitterBuffer::NextFrame() const
{
    if (!playing_) return nullptr;
    return packets_.Find(nextTimestamp_);
}

JitterStats JitterBuffer::Stats() const
{
    JitterStats s = stats_;
    s.packetsOverflow = packets_.Overflows();
    s.targetDelayMs = TargetDelayMs();
    const PacketBuffer::Frame* oldest = packets_.Oldest();
    s.currentDelayMs = oldest == nullptr ? 0 : ToMs(packets_.SpanFrom(playing_ ? nextTimestamp_ : oldest->timestamp));
    s.playoutDelayMs = playing_ && delay_.HaveBase()
                           ? static_cast<int>(Transit(nextTimestamp_, lastGetMs_) - delay_.BaseTransitMs())
                           : 0;
    return s;
}

}  // namespace media
}  // namespace voe
