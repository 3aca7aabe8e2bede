// The engine's own small API for the host process: audio devices that the
// host provides (files, a tone, silence), the clock that paces the engine,
// and per-channel reception statistics. The settings are process-wide and
// apply to every engine the process creates from then on; the library never
// calls any of this, only a host application does.
//
// Device indices, as VoEHardware::SetRecordingDevice/SetPlayoutDevice and
// the GetNum.../Get...Name queries see them:
//   0 .. n-1   the devices registered here, in order of registration
//              (recording and playout devices are numbered separately);
//   n ..       the machine's sound devices, where it has any.
// With nothing registered, recording device 0 is silence and playout device
// 0 discards what it is given, so an engine always has a usable pair.
#ifndef WEBRTC_VOE_HOST_H
#define WEBRTC_VOE_HOST_H

#include "webrtc/common_types.h"

namespace webrtc {

enum ClockMode {
    kClockRealTime = 0,  // one 10 ms tick every 10 ms of wall-clock time
    kClockFast = 1       // the same ticks back to back, as fast as possible
};

// Reception figures of one channel since it was created.
struct VoEChannelStats {
    unsigned int packetsReceived;     // accepted by ReceivedRTPPacket
    unsigned int packetsDiscarded;    // malformed, unknown payload type
    unsigned int packetsDuplicate;
    unsigned int packetsLate;         // arrived after their playout time
    unsigned int framesDecoded;
    unsigned int framesConcealed;     // lost frames hidden by concealment
    unsigned int framesComfortNoise;  // silence filled with comfort noise
    unsigned int jitterBufferMs;      // current playout delay of the buffer
};

class VoEHost {
public:
    VOICE_ENGINE_API static void SetClockMode(ClockMode mode);
    VOICE_ENGINE_API static ClockMode GetClockMode();

    // Recording devices; each returns the new device index, or -1 (for a
    // file: it cannot be opened or is not a readable audio file).
    VOICE_ENGINE_API static int AddWavFileMicrophone(const char* path, bool loop);
    VOICE_ENGINE_API static int AddToneMicrophone(int frequencyHz, int amplitude);
    VOICE_ENGINE_API static int AddSilenceMicrophone();
    // Playout devices: a WAV file (16 kHz mono 16-bit) that records what is
    // played out, or a device that discards it.
    VOICE_ENGINE_API static int AddWavFileSpeaker(const char* path);
    VOICE_ENGINE_API static int AddNullSpeaker();
    // Forgets every registered device (engines that use one keep it open).
    VOICE_ENGINE_API static void ClearDevices();

    // Statistics of a channel of the most recently created engine that
    // still exists: 0, or -1 when there is no such engine or channel.
    VOICE_ENGINE_API static int GetChannelStats(int channel, VoEChannelStats& stats);
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_HOST_H
