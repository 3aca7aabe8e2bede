// Types shared by the voice engine and the code that drives it: the codec
// descriptor, the enumerations of the sub-APIs, and the three callback
// interfaces that a user of the engine implements.
#ifndef WEBRTC_COMMON_TYPES_H
#define WEBRTC_COMMON_TYPES_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VOICE_ENGINE_STATIC)
#    define VOICE_ENGINE_API
#  elif defined(VOICE_ENGINE_BUILD)
#    define VOICE_ENGINE_API __declspec(dllexport)
#  else
#    define VOICE_ENGINE_API __declspec(dllimport)
#  endif
#else
#  define VOICE_ENGINE_API __attribute__((visibility("default")))
#endif

namespace webrtc {

// One entry of the engine's codec list: 13 32-bit words.
struct CodecInst {
    int pltype;       // RTP payload type
    char plname[32];  // zero-terminated name
    int plfreq;       // sampling rate in Hz
    int pacsize;      // samples per packet
    int channels;
    int rate;         // bits per second
};

// Where a VoEMediaProcess sits in the audio path.
enum ProcessingTypes {
    kPlaybackPerChannel = 0,
    kPlaybackAllChannelsMixed = 1,
    kRecordingPerChannel = 2,
    kRecordingAllChannelsMixed = 3
};

enum StereoChannel { kStereoLeft = 0, kStereoRight = 1, kStereoBoth = 2 };

enum VadModes {
    kVadConventional = 0,
    kVadAggressiveLow = 1,
    kVadAggressiveMid = 2,
    kVadAggressiveHigh = 3
};

// Mode 0 of each audio-processing switch leaves the mode as it is.
enum NsModes {
    kNsUnchanged = 0,
    kNsDefault = 1,
    kNsConference = 2,
    kNsLowSuppression = 3,
    kNsModerateSuppression = 4,
    kNsHighSuppression = 5,
    kNsVeryHighSuppression = 6
};

enum AgcModes {
    kAgcUnchanged = 0,
    kAgcDefault = 1,
    kAgcAdaptiveAnalog = 2,
    kAgcAdaptiveDigital = 3,
    kAgcFixedDigital = 4
};

enum EcModes {
    kEcUnchanged = 0,
    kEcDefault = 1,
    kEcConference = 2,
    kEcAec = 3,
    kEcAecm = 4
};

// Outgoing packets of a channel registered with
// VoENetwork::RegisterExternalTransport. Called on the engine's send thread,
// with no engine lock held that an API call may wait for. The engine does
// not own the object.
class Transport {
public:
    virtual int SendPacket(int channel, const void* data, int len) = 0;
    virtual int SendRTCPPacket(int channel, const void* data, int len) = 0;

protected:
    virtual ~Transport() {}
};

// Error reports of the engine, if registered. The engine does not own it.
class VoiceEngineObserver {
public:
    virtual void CallbackOnError(int channel, int errCode) = 0;

protected:
    virtual ~VoiceEngineObserver() {}
};

// Audio blocks of a channel, 10 ms each, registered with
// VoEExternalMedia::RegisterExternalMediaProcessing. For recording per
// channel: 160 samples at 16 kHz, mono, before encoding. The engine does not
// own the object.
class VoEMediaProcess {
public:
    virtual void Process(int channel, ProcessingTypes type, int16_t audio10ms[], int length,
                         int samplingFreq, bool isStereo) = 0;

protected:
    virtual ~VoEMediaProcess() {}
};

class AudioDeviceModule;  // an external audio device; this engine takes none

}  // namespace webrtc

#endif  // WEBRTC_COMMON_TYPES_H
