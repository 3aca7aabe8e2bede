// How a sound stream's audio moved against the engine's count of samples:
// silence the device put in (positive) or audio it lost or dropped
// (negative), each at a sample of that count. The stream's own thread
// notes them; the media thread takes them for the echo canceller, which
// moves its reference by them (AudioDevice.h: TakeShift, TakeShifts).
#ifndef VOICE_ENGINE_DEVICE_STREAMSHIFTS_H
#define VOICE_ENGINE_DEVICE_STREAMSHIFTS_H

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "AudioDevice.h"

namespace voe {

class StreamShifts {
public:
    // A stream nobody takes the shifts of keeps only the last ones.
    static constexpr size_t kKept = 64;

    // `samples` ahead of the sample that is the `at`th on the count.
    void Add(int samples, uint64_t at) {
        if (samples == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (shifts_.size() >= kKept) shifts_.erase(shifts_.begin());
        shifts_.push_back({samples, at});
    }

    // Playout (the count is the samples written to the stream): the
    // shifts, oldest first, at most `most`, with how far each lies behind
    // the `written`th sample. Returns how many were stored.
    int Take(PlayoutShift* out, int most, uint64_t written) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (; n < most && n < static_cast<int>(shifts_.size()); ++n) {
            const uint64_t at = shifts_[n].at;
            out[n].samples = shifts_[n].samples;
            out[n].behind = static_cast<unsigned>(at < written ? std::min<uint64_t>(written - at, 1u << 30) : 0);
        }
        shifts_.erase(shifts_.begin(), shifts_.begin() + n);
        return n;
    }

    // Capture (the count is the samples put into the stream): the sum of
    // the shifts the reader has reached, having taken `read` samples.
    int TakeReached(uint64_t read) {
        std::lock_guard<std::mutex> lock(mutex_);
        int sum = 0;
        size_t n = 0;
        for (; n < shifts_.size() && shifts_[n].at <= read; ++n) sum += shifts_[n].samples;
        shifts_.erase(shifts_.begin(), shifts_.begin() + static_cast<std::ptrdiff_t>(n));
        return sum;
    }

private:
    struct Shift {
        int samples;
        uint64_t at;
    };
    std::mutex mutex_;
    std::vector<Shift> shifts_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_DEVICE_STREAMSHIFTS_H
