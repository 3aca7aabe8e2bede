#include "HostDevices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace voe {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

void SilenceMicrophone::Read(int16_t block[kBlockSamples]) {
    std::memset(block, 0, kBlockSamples * sizeof(int16_t));
}

ToneMicrophone::ToneMicrophone(int frequencyHz, int amplitude)
    : step_(kTwoPi * frequencyHz / kSampleRate), amplitude_(std::min(std::max(amplitude, 0), 32767)) {}

void ToneMicrophone::Read(int16_t block[kBlockSamples]) {
    for (int i = 0; i < kBlockSamples; ++i) {
        block[i] = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase_)));
        phase_ += step_;
    }
    phase_ = std::fmod(phase_, kTwoPi);
}

BufferMicrophone::BufferMicrophone(std::shared_ptr<const std::vector<int16_t>> samples, bool loop)
    : samples_(std::move(samples)), loop_(loop) {}

void BufferMicrophone::Read(int16_t block[kBlockSamples]) {
    const std::vector<int16_t>& s = *samples_;
    for (int i = 0; i < kBlockSamples; ++i) {
        if (position_ >= s.size() && loop_) position_ = 0;
        block[i] = position_ < s.size() ? s[position_++] : 0;
    }
}

void SampleSink::Append(const int16_t* samples, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t room = capacity_ - std::min(capacity_, samples_.size());
    samples_.insert(samples_.end(), samples, samples + std::min(room, count));
}

void SampleSink::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.clear();
}

size_t SampleSink::CopyOut(int16_t* out, size_t max) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t n = std::min(max, samples_.size());
    if (n > 0) std::memcpy(out, samples_.data(), n * sizeof(int16_t));
    return n;
}

size_t SampleSink::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
}

EchoRoom::EchoRoom(int delaySamples, int echoPercent)
    : delaySamples_(static_cast<size_t>(delaySamples)), echoPercent_(echoPercent) {}

void EchoRoom::Play(const int16_t* block, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A line run dry (the start, or a speaker that stopped) starts again
    // with the room's delay of silence in front.
    if (line_.empty()) {
        line_.assign(delaySamples_, 0);
        heard_ = false;
    }
    line_.insert(line_.end(), block, block + count);
    // While no microphone reads, only the newest delay's worth is kept.
    const size_t most = delaySamples_ + 8 * kBlockSamples;
    if (line_.size() > most) line_.erase(line_.begin(), line_.begin() + static_cast<long>(line_.size() - most));
}

void EchoRoom::AddEcho(int16_t* block, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t n = static_cast<size_t>(count);
    // A microphone that opens after the speaker hears the delay, not the
    // backlog that played before it was there.
    if (!heard_ && line_.size() > delaySamples_ + n)
        line_.erase(line_.begin(), line_.begin() + static_cast<long>(line_.size() - delaySamples_ - n));
    heard_ = true;
    for (size_t i = 0; i < n; ++i) {
        int v = block[i];
        if (!line_.empty()) {
            v += line_.front() * echoPercent_ / 100;
            line_.pop_front();
        }
        block[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
}

}  // namespace voe
