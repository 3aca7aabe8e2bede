// A speech level on the engine's scale: the largest absolute sample value
// (0 .. 32767) of the last 10 blocks (100 ms).
#ifndef VOICE_ENGINE_SPEECHLEVEL_H
#define VOICE_ENGINE_SPEECHLEVEL_H

#include <cstdint>

namespace voe {

class SpeechLevel {
public:
    void Update(const int16_t* block, int count) {
        int peak = 0;
        for (int i = 0; i < count; ++i) {
            const int v = block[i] < 0 ? -block[i] : block[i];
            if (v > peak) peak = v;
        }
        peaks_[next_] = peak > 32767 ? 32767 : peak;
        next_ = (next_ + 1) % kBlocks;
    }
    unsigned int Level() const {
        int level = 0;
        for (int p : peaks_)
            if (p > level) level = p;
        return static_cast<unsigned int>(level);
    }
    void Clear() {
        for (int& p : peaks_) p = 0;
    }

private:
    static constexpr int kBlocks = 10;
    int peaks_[kBlocks] = {};
    int next_ = 0;
};

}  // namespace voe

#endif  // VOICE_ENGINE_SPEECHLEVEL_H
