#include "SourceValidator.h"

namespace voe {
namespace media {

bool SourceValidator::Near(const Position& at, const Packet& p)
{
    if (p.ssrc != at.ssrc || p.clockRate != at.clockRate) return false;
    const int d = static_cast<int16_t>(static_cast<uint16_t>(p.sequence - at.maxSequence));
    if (d < -kMaxMisorder || d > kMaxDropout) return false;
    // The timestamp may move as far as the sequence numbers between allow,
    // plus a gap of silence in which nothing was sent.
    const int64_t steps = d < 0 ? -d : d;
    const int64_t allowed = (steps * kMaxFrameMs + kMaxGapMs) * p.clockRate / 1000;
    int64_t moved = static_cast<int32_t>(p.timestamp - at.lastTimestamp);
    if (moved < 0) moved = -moved;
    return moved <= allowed;
}

void SourceValidator::MoveTo(Position& at, const Packet& p)
{
    if (static_cast<int16_t>(static_cast<uint16_t>(p.sequence - at.maxSequence)) > 0) {
        at.maxSequence = p.sequence;
        at.lastTimestamp = p.timestamp;
    }
}

void SourceValidator::Drop(Candidate& c)
{
    refused_ += static_cast<unsigned int>(c.held.size());
    c.held.clear();
    c.used = false;
    c.count = 0;
}

SourceValidator::Verdict SourceValidator::Check(const Packet& p, const uint8_t* data, size_t length)
{
    ++checks_;
    if (latched_ && Near(stream_, p)) {
        MoveTo(stream_, p);
        lastAcceptMs_ = p.nowMs;
        return kAccept;
    }
    Candidate* c = nullptr;
    for (Candidate& k : candidates_)
        if (k.used && Near(k.at, p)) c = &k;
    if (c != nullptr) {
        MoveTo(c->at, p);
        ++c->count;
    } else {
        // A free slot, or the one that went longest without a packet.
        c = &candidates_[0];
        for (Candidate& k : candidates_) {
            if (!k.used) {
                c = &k;
                break;
            }
            if (k.lastUse < c->lastUse) c = &k;
        }
        Drop(*c);
        c->used = true;
        c->count = 1;
        c->at.ssrc = p.ssrc;
        c->at.maxSequence = p.sequence;
        c->at.lastTimestamp = p.timestamp;
        c->at.clockRate = p.clockRate;
    }
    c->lastUse = checks_;
    if (static_cast<int>(c->held.size()) >= kMaxHeld) {
        c->held.erase(c->held.begin());
        ++refused_;
    }
    c->held.push_back(Held{std::vector<uint8_t>(data, data + length), p.nowMs});
    if (c->count >= (latched_ ? kProbation : kFirstProbation) && (!latched_ || p.nowMs - lastAcceptMs_ >= kQuietMs)) {
        latched_ = true;
        stream_ = c->at;
        lastAcceptMs_ = p.nowMs;
        adopted_.swap(c->held);
        c->held.clear();
        Drop(*c);
        return kAdopt;
    }
    return kHold;
}

std::vector<SourceValidator::Held> SourceValidator::TakeHeld()
{
    std::vector<Held> out;
    out.swap(adopted_);
    return out;
}

void SourceValidator::Reset()
{
    latched_ = false;
    for (Candidate& c : candidates_) {
        c.used = false;
        c.count = 0;
        c.held.clear();
    }
    adopted_.clear();
    lastAcceptMs_ = 0;
}

}  // namespace media
}  // namespace voe
