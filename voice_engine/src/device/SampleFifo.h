// A lock-free ring of 16-bit samples between exactly one writing thread and
// one reading thread: how a sound system's own thread and the engine's media
// thread hand audio to each other without either waiting for the other.
// The reader may also drop the oldest samples (Skip), which is how the
// latency is kept bounded when the two clocks drift apart.
#ifndef VOICE_ENGINE_DEVICE_SAMPLEFIFO_H
#define VOICE_ENGINE_DEVICE_SAMPLEFIFO_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voe {

class SampleFifo {
public:
    // Holds at least `capacity` samples (rounded up to a power of two).
    explicit SampleFifo(size_t capacity) {
        size_t size = 1;
        while (size < capacity) size <<= 1;
        ring_.assign(size, 0);
        mask_ = size - 1;
    }
    SampleFifo(const SampleFifo&) = delete;
    SampleFifo& operator=(const SampleFifo&) = delete;

    // Writer: appends up to count samples (null: silence); returns how
    // many fitted.
    size_t Write(const int16_t* samples, size_t count) {
        const size_t head = head_.load(std::memory_order_relaxed);
        const size_t tail = tail_.load(std::memory_order_acquire);
        const size_t n = std::min(count, ring_.size() - (head - tail));
        for (size_t i = 0; i < n; ++i) ring_[(head + i) & mask_] = samples ? samples[i] : 0;
        head_.store(head + n, std::memory_order_release);
        return n;
    }
    // Reader: takes up to count samples; returns how many it took.
    size_t Read(int16_t* out, size_t count) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t head = head_.load(std::memory_order_acquire);
        const size_t n = std::min(count, head - tail);
        for (size_t i = 0; i < n; ++i) out[i] = ring_[(tail + i) & mask_];
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }
    // Reader: drops up to count of the oldest samples.
    void Skip(size_t count) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t head = head_.load(std::memory_order_acquire);
        tail_.store(tail + std::min(count, head - tail), std::memory_order_release);
    }
    // Samples held now; exact for the reader, a lower bound for the writer's
    // free space.
    size_t Size() const { return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire); }
    size_t Capacity() const { return ring_.size(); }

private:
    std::vector<int16_t> ring_;
    size_t mask_;
    std::atomic<size_t> head_{0};  // written by the writer only
    std::atomic<size_t> tail_{0};  // written by the reader only
};

}  // namespace voe

#endif  // VOICE_ENGINE_DEVICE_SAMPLEFIFO_H
