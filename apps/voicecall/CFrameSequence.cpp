#include "CFrameSequence.h"

void CFrameSequence::Add(uint16_t sequence)
{
    if (pairs_ == 0) {
        lowest_ = highest_ = sequence;
    } else {
        // The unwrapped number nearest to the highest one so far.
        const int16_t step = static_cast<int16_t>(sequence - static_cast<uint16_t>(highest_));
        const int64_t unwrapped = highest_ + step;
        if (unwrapped > highest_)
            highest_ = unwrapped;
        if (unwrapped < lowest_)
            lowest_ = unwrapped;
    }
    ++pairs_;
}

uint64_t CFrameSequence::LostFrames() const
{
    if (pairs_ < 2)
        return 0;
    // A pair's number is its first or its second frame's, so the span is
    // known to a frame; a span shorter than the frames received means none
    // were lost (duplicates).
    const int64_t span = highest_ - lowest_ + 2;
    const int64_t received = static_cast<int64_t>(2 * pairs_);
    return span > received ? static_cast<uint64_t>(span - received) : 0;
}
