// Mono 16-bit sample rate conversion between two fixed rates, streaming:
// each call converts a block and keeps the filter history for the next.
// speexdsp's resampler: any pair of rates from 8000 to 96000 Hz (IsValid()
// is false for others).
#ifndef VOE_MEDIA_RESAMPLER_H
#define VOE_MEDIA_RESAMPLER_H

#include <stdint.h>

namespace voe {
namespace media {

class Resampler {
public:
    Resampler(int inRate, int outRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool IsValid() const;
    int InRate() const { return inRate_; }
    int OutRate() const { return outRate_; }

    // Converts n input samples; writes at most maxOut samples and returns
    // how many it wrote, or -1 if the resampler is unusable. For a ratio of
    // 2 (or 1/2) and even n the output is exactly n*2 (n/2) samples, so the
    // 10 ms blocks of the engine stay whole: 160 <-> 80.
    int Process(const int16_t* in, int n, int16_t* out, int maxOut);

    // Forgets the history (a new stream).
    void Reset();

private:
    struct State;
    State* state_;
    int inRate_;
    int outRate_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_RESAMPLER_H
