#include "CFrameSequence.h"

#include <algorithm>

void CFrameSequence::Walk::Step(const Entry& e)
{
    if (!started) {
        started = true;
        next = e.first + 2;
        last = e;
        return;
    }
    if (e.first >= next) {
        const uint64_t gap = static_cast<uint64_t>(e.first - next);
        if (last.silent && (last.sid || e.marker)) {
            counts.notSent += gap;
        } else if (e.marker && gap > 2) {
            counts.lost += 2;
            counts.notSent += gap - 2;
        } else {
            counts.lost += gap;
        }
        next = e.first + 2;
        last = e;
        return;
    }
    // Both frames, or the first, were covered before.
    counts.duplicate += static_cast<uint64_t>(std::min<int64_t>(2, next - e.first));
    if (e.first + 2 > next) {
        next = e.first + 2;
        last = e;
    }
}

void CFrameSequence::Fold(Stream& s, size_t keep)
{
    std::stable_sort(s.held.begin(), s.held.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    const size_t fold = s.held.size() - std::min(keep, s.held.size());
    for (size_t i = 0; i < fold; ++i)
        s.folded.Step(s.held[i]);
    s.held.erase(s.held.begin(), s.held.begin() + static_cast<std::ptrdiff_t>(fold));
}

void CFrameSequence::Add(const CPairInfo& pair)
{
    ++pairs_;
    const bool firstSid = pair.firstLength == kSidBytes;
    const bool sid = firstSid || pair.secondLength == kSidBytes;
    Stream* stream = nullptr;
    int64_t unwrapped = pair.sequence;
    for (Stream& s : streams_) {
        if (s.ssrc != pair.ssrc)
            continue;
        // The unwrapped number nearest to the newest one so far.
        const int16_t step = static_cast<int16_t>(pair.sequence - static_cast<uint16_t>(s.highest));
        if (step > kMaxJump || step < -kMaxJump)
            continue;
        unwrapped = s.highest + step;
        stream = &s;
        break;
    }
    if (stream == nullptr) {
        if (streams_.size() >= kMaxStreams) {
            // Room for the newcomer: forget the stream with the fewest pairs
            // (never the selected one).
            auto fewest = streams_.end();
            for (auto it = streams_.begin(); it != streams_.end(); ++it)
                if ((!haveSelected_ || it->ssrc != selected_) && (fewest == streams_.end() || it->pairs < fewest->pairs))
                    fewest = it;
            if (fewest == streams_.end())
                fewest = std::min_element(streams_.begin(), streams_.end(),
                                          [](const Stream& a, const Stream& b) { return a.pairs < b.pairs; });
            streams_.erase(fewest);
        }
        streams_.push_back(Stream{pair.ssrc, 0, unwrapped, {}, Walk()});
        stream = &streams_.back();
    }
    ++stream->pairs;
    stream->highest = std::max(stream->highest, unwrapped);
    stream->held.push_back({firstSid ? unwrapped - 1 : unwrapped, pair.pairLevel == 0, sid, pair.marker});
    if (stream->held.size() >= 2 * kWindow)
        Fold(*stream, kWindow);
}

const CFrameSequence::Stream* CFrameSequence::Counted() const
{
    const Stream* counted = nullptr;
    for (const Stream& s : streams_) {
        if ((!haveSelected_ || s.ssrc == selected_) && (counted == nullptr || s.pairs > counted->pairs))
            counted = &s;
    }
    return counted;
}

CFrameSequence::Counts CFrameSequence::Figures() const
{
    const Stream* s = Counted();
    if (s == nullptr)
        return Counts();
    Stream copy = *s;
    Fold(copy, 0);
    Counts c = copy.folded.counts;
    c.pairs = s->pairs;
    return c;
}
