#include "CWireStream.h"

#include <cmath>

#include "CWireMeter.h"

int64_t CWireStream::Unwrap(int64_t reference, uint64_t value, int bits)
{
    const int64_t modulus = int64_t(1) << bits;
    int64_t step = (static_cast<int64_t>(value) - reference) % modulus;
    if (step < 0)
        step += modulus;
    if (step >= modulus / 2)
        step -= modulus;
    return reference + step;
}

bool CWireStream::Add(double arrival, const uint8_t* data, size_t length)
{
    CPairInfo pair;
    if (!CWireMeter::ParsePair(data, length, pair) || pair.ssrc != ssrc_ ||
        pair.firstLength > static_cast<int>(length))
        return false;
    const bool firstPacket = packets_ == 0;
    const int64_t sequence = firstPacket ? pair.sequence : Unwrap(highest_, pair.sequence, 16);
    const int64_t timestamp = firstPacket ? pair.timestamp : Unwrap(lastTimestamp_, pair.timestamp, 32);
    lastTimestamp_ = timestamp;

    // RFC 3550 jitter over the pairs: the two frames of a pair arrive together.
    const double transit = arrival * kClockRate - static_cast<double>(timestamp);
    if (!firstPacket) {
        jitter_ += (std::fabs(transit - transit_) - jitter_) / 16.0;
        if (jitter_ > maxJitter_)
            maxJitter_ = jitter_;
    } else {
        first_ = arrival;
    }
    transit_ = transit;
    last_ = arrival;
    ++packets_;
    bytes_ += length;
    sequence_.Add(pair);
    levels_.emplace_back(arrival, static_cast<unsigned>(pair.pairLevel / 2));
    if (pair.pairLevel > 0 && !talking_)
        ++spurts_;
    talking_ = pair.pairLevel > 0;

    const uint8_t* payload = data + CWireMeter::kRtpHeader + CWireMeter::kPairWord;
    const int lengths[2] = {pair.firstLength, pair.secondLength};
    for (int i = 0; i < 2; ++i) {
        CWireFrame frame;
        frame.sequence = sequence + i;
        frame.timestamp = timestamp + static_cast<int64_t>(i) * kFrameTicks;
        frame.arrival = arrival;
        frame.pairSequence = sequence;
        frame.pairLevel = pair.pairLevel;
        frame.payloadType = pair.payloadType;
        frame.silence = pair.payloadType == kPayloadOpus && lengths[i] == kSidBytes;
        frame.payload.assign(payload, payload + lengths[i]);
        payload += lengths[i];
        if (frames_.empty()) {
            lowest_ = highest_ = frame.sequence;
        } else if (frame.sequence < highest_ && seen_.count(frame.sequence) == 0) {
            ++reordered_;  // a repeated number is a duplicate, not reordering
        }
        seen_.insert(frame.sequence);
        while (!seen_.empty() && *seen_.begin() < highest_ - kSeenSpan)
            seen_.erase(seen_.begin());
        if (frame.sequence < lowest_)
            lowest_ = frame.sequence;
        if (frame.sequence > highest_)
            highest_ = frame.sequence;
        silence_ += frame.silence ? 1 : 0;
        frames_.push_back(std::move(frame));
    }
    return true;
}

double CWireStream::BitRate() const
{
    const double seconds = last_ - first_;
    return seconds > 0 ? static_cast<double>(bytes_) * 8.0 / seconds : 0.0;
}

std::vector<CWireFrame> CWireStream::Placed() const
{
    std::vector<CWireFrame> placed = frames_;
    for (size_t i = 0; i + 1 < placed.size(); i += 2) {
        if (!placed[i].silence)
            continue;
        placed[i].timestamp -= kFrameTicks;
        placed[i + 1].timestamp -= kFrameTicks;
    }
    return placed;
}
