// The devices a host registers through VoEHost that need no external
// library: silence, a test tone, a sample buffer as microphone, a null
// sink and a bounded sample buffer as speaker.
#ifndef VOICE_ENGINE_HOSTDEVICES_H
#define VOICE_ENGINE_HOSTDEVICES_H

#include <deque>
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

// A simulated room: what its speaker plays comes back into its microphone
// after a delay and attenuated, added to a near-end source. Shared between
// the room's speaker and microphone devices. The delay holds whichever of
// the two an engine opens first: a sample played comes back after
// delaySamples more of the microphone's samples, counted from the read
// that follows its play.
class EchoRoom {
public:
    EchoRoom(int delaySamples, int echoPercent);
    void Play(const int16_t* block, int count);
    // Adds the echo due now to block.
    void AddEcho(int16_t* block, int count);

private:
    std::mutex mutex_;
    std::deque<int16_t> line_;  // played, not yet heard: the delay line
    size_t delaySamples_;
    bool heard_ = false;  // the microphone has read since the line filled
    int echoPercent_;
};

class RoomSpeaker : public PlayoutDevice {
public:
    explicit RoomSpeaker(std::shared_ptr<EchoRoom> room) : room_(std::move(room)) {}
    bool Usable() const override { return true; }
    void Write(const int16_t block[kBlockSamples]) override { room_->Play(block, kBlockSamples); }

private:
    std::shared_ptr<EchoRoom> room_;
};

class RoomMicrophone : public RecordingDevice {
public:
    RoomMicrophone(std::shared_ptr<EchoRoom> room, std::unique_ptr<RecordingDevice> nearEnd)
        : room_(std::move(room)), nearEnd_(std::move(nearEnd)) {}
    bool Usable() const override { return nearEnd_->Usable(); }
    void Read(int16_t block[kBlockSamples]) override {
        nearEnd_->Read(block);
        room_->AddEcho(block, kBlockSamples);
    }
    void Wake(unsigned int blocks) override { nearEnd_->Wake(blocks); }

private:
    std::shared_ptr<EchoRoom> room_;
    std::unique_ptr<RecordingDevice> nearEnd_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_HOSTDEVICES_H
