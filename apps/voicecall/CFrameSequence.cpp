#include "CFrameSequence.h"

#include <algorithm>

void CFrameSequence::Add(uint16_t sequence, uint32_t ssrc)
{
    ++pairs_;
    for (Stream& s : streams_) {
        if (s.ssrc != ssrc)
            continue;
        // The unwrapped number nearest to the highest one so far.
        const int16_t step = static_cast<int16_t>(sequence - static_cast<uint16_t>(s.highest));
        if (step > kMaxJump || step < -kMaxJump)
            continue;
        const int64_t unwrapped = s.highest + step;
        s.highest = std::max(s.highest, unwrapped);
        s.lowest = std::min(s.lowest, unwrapped);
        ++s.pairs;
        return;
    }
    if (streams_.size() >= kMaxStreams) {
        // Room for the newcomer: forget the stream with the fewest pairs.
        auto fewest = std::min_element(streams_.begin(), streams_.end(),
                                       [](const Stream& a, const Stream& b) { return a.pairs < b.pairs; });
        streams_.erase(fewest);
    }
    streams_.push_back({ssrc, 1, sequence, sequence});
}

uint64_t CFrameSequence::LostFrames() const
{
    const Stream* main = nullptr;
    for (const Stream& s : streams_)
        if (main == nullptr || s.pairs > main->pairs)
            main = &s;
    if (main == nullptr || main->pairs < 2)
        return 0;
    // A pair's number is its first or its second frame's, so the span is
    // known to a frame; a span shorter than the frames received means none
    // were lost (duplicates).
    const int64_t span = main->highest - main->lowest + 2;
    const int64_t received = static_cast<int64_t>(2 * main->pairs);
    return span > received ? static_cast<uint64_t>(span - received) : 0;
}
