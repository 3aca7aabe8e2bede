// The engine's view of a sound source and a sound sink: 10 ms blocks of 160
// samples at 16 kHz, mono. A device object is used by one engine, from its
// media thread and under its state lock.
#ifndef VOICE_ENGINE_AUDIODEVICE_H
#define VOICE_ENGINE_AUDIODEVICE_H

#include <cstdint>

namespace voe {

constexpr int kBlockSamples = 160;
constexpr int kSampleRate = 16000;

// Whether a device is a sound card's (the sound system's, whose own clock
// takes the blocks) or one the host registered (a file, memory, a tone,
// silence, which take them whenever they come). The registry marks each
// device it opens; the engine wakes less often when neither device of the
// pair is a sound card's (VoiceEngineImpl::ChooseTicksPerWake).
class DeviceKind {
public:
    bool SoundCard() const { return soundCard_; }
    void MarkSoundCard() { soundCard_ = true; }

private:
    bool soundCard_ = false;
};

class RecordingDevice : public DeviceKind {
public:
    virtual ~RecordingDevice() {}
    // Whether the device can deliver audio (a file that opened, ...).
    virtual bool Usable() const = 0;
    // Fills one block; silence where the device has nothing (a file that
    // ended, an unusable device).
    virtual void Read(int16_t block[kBlockSamples]) = 0;
    // The media thread's wake begins: it reads `blocks` blocks back to
    // back now, and the next wake comes about blocks x 10 ms later. A
    // sound device sizes its FIFO by it; others ignore it.
    virtual void Wake(unsigned int /*blocks*/) {}
    // How far the blocks read since the last call moved against the
    // device's own time line: samples of silence the device padded them
    // with (a short read) less samples of audio it dropped (to bound the
    // latency). The echo canceller moves its reference by it.
    virtual int TakeShift() { return 0; }
};

// A change of what a speaker played against the blocks written to it:
// `samples` of silence played ahead of the sample that was `behind`
// samples before the newest one written (positive), or that many samples
// dropped unplayed from there (negative).
struct PlayoutShift {
    int samples;
    unsigned behind;
};

class PlayoutDevice : public DeviceKind {
public:
    virtual ~PlayoutDevice() {}
    virtual bool Usable() const = 0;
    virtual void Write(const int16_t block[kBlockSamples]) = 0;
    // As RecordingDevice::Wake: `blocks` blocks are written back to back
    // now, and the next ones about blocks x 10 ms later.
    virtual void Wake(unsigned int /*blocks*/) {}
    // The shifts since the last call, oldest first (at most `most`; the
    // rest stay for the next call): how many were stored.
    virtual int TakeShifts(PlayoutShift* /*out*/, int /*most*/) { return 0; }
};

}  // namespace voe

#endif  // VOICE_ENGINE_AUDIODEVICE_H
