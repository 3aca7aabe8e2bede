// The devices a host registers through VoEHost that need no external
// library: silence, a test tone, a sample buffer as microphone, a null
// sink and a bounded sample buffer as speaker.
#ifndef VOICE_ENGINE_HOSTDEVICES_H
#define VOICE_ENGINE_HOSTDEVICES_H

#include <memory>
#include <mutex>
#include <vector>

#include "AudioDevice.h"

namespace voe {

class SilenceMicrophone : public RecordingDevice {
public:
    bool Usable() const override { return true; }
    void Read(int16_t block[kBlockSamples]) override;
};

// A sine of the given frequency and peak amplitude (0 .. 32767).
class ToneMicrophone : public RecordingDevice {
public:
    ToneMicrophone(int frequencyHz, int amplitude);
    bool Usable() const override { return true; }
    void Read(int16_t block[kBlockSamples]) override;

private:
    double phase_ = 0.0;
    double step_;
    double amplitude_;
};

// Plays a copy of samples the host gave, once (then silence) or looped.
class BufferMicrophone : public RecordingDevice {
public:
    BufferMicrophone(std::shared_ptr<const std::vector<int16_t>> samples, bool loop);
    bool Usable() const override { return true; }
    void Read(int16_t block[kBlockSamples]) override;

private:
    std::shared_ptr<const std::vector<int16_t>> samples_;
    bool loop_;
    size_t position_ = 0;
};

class NullSpeaker : public PlayoutDevice {
public:
    bool Usable() const override { return true; }
    void Write(const int16_t*) override {}
};

// What a memory speaker has recorded, shared between the registry (which
// the host reads through) and the engines that play into it.
class SampleSink {
public:
    explicit SampleSink(size_t capacity) : capacity_(capacity) {}
    void Append(const int16_t* samples, size_t count);
    void Clear();
    // Copies up to max recorded samples from the start; returns the count.
    size_t CopyOut(int16_t* out, size_t max) const;
    size_t Size() const;

private:
    mutable std::mutex mutex_;
    size_t capacity_;
    std::vector<int16_t> samples_;
};

// Records the playout into a SampleSink until its capacity is reached; a
// new device (the speaker selected again) starts the recording anew.
class BufferSpeaker : public PlayoutDevice {
public:
    explicit BufferSpeaker(std::shared_ptr<SampleSink> sink) : sink_(std::move(sink)) { sink_->Clear(); }
    bool Usable() const override { return true; }
    void Write(const int16_t block[kBlockSamples]) override { sink_->Append(block, kBlockSamples); }

private:
    std::shared_ptr<SampleSink> sink_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_HOSTDEVICES_H
