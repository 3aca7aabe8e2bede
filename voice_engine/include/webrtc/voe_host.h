// The engine's own small API for the host process: audio devices that the
// host provides (files, a tone, silence), the clock that paces the engine,
// and per-channel reception statistics. The settings are process-wide and
// apply to every engine the process creates from then on; the library never
// calls any of this, only a host application does.
//
// Device indices, as VoEHardware::SetRecordingDevice/SetPlayoutDevice and
// the GetNum.../Get...Name queries see them (recording and playout devices
// are numbered separately):
//   0 .. n-1   the devices registered here, in order of registration;
//   n          the sound system's default device ("Default", guid
//              "default"), following the default when it changes;
//   n+1 ..     each device of the sound system (name: its description,
//              guid: the server's name of it), in the server's order.
// With nothing registered and a sound system present, index 0 is thus the
// default microphone and speaker. Without a sound system (no server
// answers, or none on the platform) only the registered devices are there,
// and with nothing registered recording device 0 is silence and playout
// device 0 discards what it is given, so an engine always has a usable
// pair. The sound system is PulseAudio (or PipeWire's pulse server) on
// Linux and WASAPI on Windows ("Default": the communications default). A
// sound system that was reached once keeps its indices while it is away.
// A selected device is opened when it is selected; its status
// (VoEHardware::Get...DeviceStatus) is false when that failed (a WAV file
// that is gone or no longer readable) or while a sound device is away (the
// device removed, the server gone: silence is recorded, the playout is
// dropped, and the stream starts again when its device is back), true
// otherwise. A WAV microphone that
// is not looped delivers silence after the end of its file.
//
// Scales (VoEVolumeControl):
//   volumes 0 .. 255, a linear amplitude gain of volume / 255 applied to
//     every sample: 255 (the default) leaves the signal as it is, 0 mutes;
//     the microphone volume acts on the captured signal before audio
//     processing, the speaker volume on the mixed playout;
//   speech levels 0 .. 32767, the largest absolute sample value of the last
//     100 ms: the input level after audio processing, the output level of a
//     channel from its decoded audio before mixing and speaker volume.
//
// Media clock: every 10 ms tick the engine captures one block of 160
// samples at 16 kHz, processes it and encodes it for each sending channel
// (30 ms frames), and plays out one mixed block. In kClockFast the ticks of
// all engines of the process run back to back in step with each other (an
// engine starts tick k only when every other fast engine has finished k
// ticks), so engines joined in one process meet the same timing as in real
// time. The mode is read when an engine starts its media thread (its first
// VoEBase::Init). On Linux the engine's one thread is named "voe-media".
#ifndef WEBRTC_VOE_HOST_H
#define WEBRTC_VOE_HOST_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

enum ClockMode {
    kClockRealTime = 0,  // one 10 ms tick every 10 ms of wall-clock time
    kClockFast = 1       // the same ticks back to back, as fast as possible
};

// Timing faults of the sound system's streams (the machine's microphones
// and speakers) since the process started, over all engines: the server ran
// out of audio to play (or, on Windows, the endpoint lost captured audio:
// a discontinuity); a capture read found less than a block (silence
// filled in); playout ran dry and was padded with silence; samples dropped
// to keep the latency bounded.
struct VoESoundStreamFaults {
    unsigned long long underflows = 0;
    unsigned long long shortReads = 0;
    unsigned long long playoutDry = 0;
    unsigned long long skippedSamples = 0;
};

// Reception figures of one channel since it was created. Packets count at
// ReceivedRTPPacket; frames count as the playout takes them (30 ms each,
// or as long as the frame is).
struct VoEChannelStats {
    unsigned int packetsReceived;     // valid RTP of a payload type we decode
    unsigned int packetsDiscarded;    // malformed, unknown payload type, or
                                      // dropped by a full jitter buffer
    unsigned int packetsDuplicate;    // of these received, already held or played
    unsigned int packetsLate;         // of these received, after their playout time
    unsigned int framesDecoded;
    unsigned int framesConcealed;     // frames hidden by concealment (lost, late);
                                      // a gap that ends in a talk spurt's first
                                      // packet (marker bit) was the sender's
                                      // pause and counts as comfort noise
    unsigned int framesComfortNoise;  // silence filled with comfort noise
    unsigned int jitterBufferMs;      // audio held ahead of the playout now
    unsigned int packetsSourceRefused;  // of these received, not of the stream
                                        // the channel plays: another SSRC, a
                                        // far jump, or an unconfirmed change
                                        // of clock rate that never became it
    unsigned int streamLatched;       // 1 once the channel plays a stream
    unsigned int streamSsrc;          // and its SSRC
};

class VoEHost {
public:
    VOICE_ENGINE_API static void SetClockMode(ClockMode mode);
    VOICE_ENGINE_API static ClockMode GetClockMode();
    // Real-time clock: the 10 ms ticks that the media thread runs per wake
    // at most, for engines whose media thread starts after the call: 3 (one
    // 30 ms frame) or 6 (one packet of two paired frames: half the wakes);
    // 0, the default, and any other value: the engine chooses from its
    // devices, 6 while neither the selected recording nor playout device is
    // a sound card's (registered files, memory, tone, silence), 3 while one
    // is, so that the card's buffer needs no more than a frame's lead.
    // Either way playout takes each packet as it would with a wake per
    // frame: what is played depends on when packets came, not on the wakes.
    VOICE_ENGINE_API static void SetTicksPerWake(unsigned int ticks);
    VOICE_ENGINE_API static unsigned int GetTicksPerWake();
    // Holds every fast clock of the process after the tick in progress,
    // until released, and returns once that tick has finished: a test can
    // then make several calls (hand over packets, select devices) at one
    // instant of the engines' clocks, between two ticks. Holding clocks
    // that are held already changes nothing. Holding and stepping must not
    // be done from an engine's callback: both wait for the tick that makes
    // the callback.
    VOICE_ENGINE_API static void HoldFastClock(bool hold);
    // While held: lets the fast clocks run exactly `ticks` more ticks and
    // returns once they have; false when they are not held or none runs.
    VOICE_ENGINE_API static bool StepFastClock(unsigned int ticks);

    // Recording devices; each returns the new device index, or -1 (for a
    // file: it cannot be opened or is not a readable audio file).
    VOICE_ENGINE_API static int AddWavFileMicrophone(const char* path, bool loop);
    VOICE_ENGINE_API static int AddToneMicrophone(int frequencyHz, int amplitude);
    VOICE_ENGINE_API static int AddSilenceMicrophone();
    // A copy of count samples (16 kHz mono) played once (then silence) or
    // looped; -1 for no samples.
    VOICE_ENGINE_API static int AddMemoryMicrophone(const int16_t* samples, int count, bool loop);
    // Playout devices: a WAV file (16 kHz mono 16-bit) that records what is
    // played out, or a device that discards it.
    VOICE_ENGINE_API static int AddWavFileSpeaker(const char* path);
    // Why the last AddWavFileMicrophone or AddWavFileSpeaker that gave -1
    // refused the file (the path and the engine's or libsndfile's reason,
    // such as "the file holds no samples"), zero-terminated into out of
    // size bytes; returns the length of the whole text ("" before any).
    VOICE_ENGINE_API static int GetLastDeviceError(char* out, int size);
    VOICE_ENGINE_API static int AddNullSpeaker();
    // A speaker that keeps the first `capacity` samples played out into it
    // (16 kHz mono), for GetMemorySpeakerSamples; selecting it with
    // SetPlayoutDevice starts its recording anew.
    VOICE_ENGINE_API static int AddMemorySpeaker(int capacity);
    // Copies up to max samples recorded so far by memory speaker `device`
    // from the start into out and returns how many; with a null out, the
    // count recorded. -1 when device is not a memory speaker.
    VOICE_ENGINE_API static int GetMemorySpeakerSamples(int device, int16_t* out, int max);
    // A simulated room for echo: a recording device that hears the
    // registered recording device nearMicrophone plus what the room's
    // playout device played, echoPercent % (0..100) as loud and delayMs
    // (10..1000) of engine ticks later. Returns the recording device index
    // and sets speaker to the playout device index; -1 for a bad argument.
    VOICE_ENGINE_API static int AddEchoRoom(int nearMicrophone, int delayMs, int echoPercent, int& speaker);
    // Forgets every registered device (engines that use one keep it open).
    VOICE_ENGINE_API static void ClearDevices();

    // Statistics of a channel of the most recently created engine that
    // still exists: 0, or -1 when there is no such engine or channel.
    VOICE_ENGINE_API static int GetChannelStats(int channel, VoEChannelStats& stats);
    // The same for a given engine (one that exists).
    VOICE_ENGINE_API static int GetChannelStats(VoiceEngine* engine, int channel, VoEChannelStats& stats);
    // 10 ms ticks run by the most recently created engine that still exists
    // since its media thread started (0 when there is none).
    VOICE_ENGINE_API static unsigned int GetClockTicks();
    // How often that engine's media thread woke on the real-time clock to
    // run its ticks (once per outgoing packet; 0 on the fast clock).
    VOICE_ENGINE_API static unsigned int GetClockWakes();
    // The sound streams' timing faults (all zero without a sound system).
    VOICE_ENGINE_API static void GetSoundStreamFaults(VoESoundStreamFaults& faults);
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_HOST_H
