// The voice engine: one object that is the VoiceEngine and each of its
// eight sub-APIs. Its implementation is split by sub-API:
//   VoiceEngineImpl.cpp             lifetime, references, VoEBase
//   VoiceEngineImpl_media.cpp       the media thread and its 10 ms tick
//   VoiceEngineImpl_codec.cpp       VoECodec
//   VoiceEngineImpl_network.cpp     VoENetwork, VoEExternalMedia
//   VoiceEngineImpl_devices.cpp     VoEHardware, VoEVolumeControl,
//                                   VoEAudioProcessing, VoEFile
//
// Threads and locks. API calls come from any thread. One media thread per
// engine runs the 10 ms ticks (MediaClock) from the first Init until Delete;
// it captures, processes, encodes, sends (it is the send thread), decodes,
// mixes and plays out. All engine state is guarded by state_; the media
// thread never holds state_ while it calls Transport::SendPacket or
// VoEMediaProcess::Process, and no API call waits for the media thread, so
// a callback may take any lock of the caller's without deadlock. The one
// exception is Delete, which stops and joins the media thread. After
// DeRegisterExternalTransport or DeRegisterExternalMediaProcessing returns,
// at most one callback to the old object that had already been taken from
// the channel may still run; the object must live until Delete returns.
#ifndef VOICE_ENGINE_VOICEENGINEIMPL_H
#define VOICE_ENGINE_VOICEENGINEIMPL_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/AudioDevice.h"
#include "CaptureProcessor.h"
#include "Channel.h"
#include "MediaClock.h"
#include "SpeechLevel.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace voe {

// The name of every engine's media thread (on Linux: /proc/self/task/*/comm).
constexpr const char* kMediaThreadName = "voe-media";

class VoiceEngineImpl : public webrtc::VoiceEngine,
                        public webrtc::VoEBase,
                        public webrtc::VoEAudioProcessing,
                        public webrtc::VoECodec,
                        public webrtc::VoEExternalMedia,
                        public webrtc::VoEFile,
                        public webrtc::VoEHardware,
                        public webrtc::VoENetwork,
                        public webrtc::VoEVolumeControl {
public:
    VoiceEngineImpl();
    ~VoiceEngineImpl() override;

    static VoiceEngineImpl* From(webrtc::VoiceEngine* engine) { return static_cast<VoiceEngineImpl*>(engine); }
    void AddRef() { references_.fetch_add(1); }
    int References() const { return references_.load(); }
    // Stops and joins the media thread; nothing is called back after it.
    void Shutdown();
    // For VoEHost.
    int ChannelStats(int channel, webrtc::VoEChannelStats& stats);
    unsigned int ClockTicks() const;
    unsigned int ClockWakes() const { return static_cast<unsigned int>(wakes_.load()); }

    // Every sub-API: gives back one reference of the engine.
    int Release() override;

    // VoEBase
    int RegisterVoiceEngineObserver(webrtc::VoiceEngineObserver& observer) override;
    int DeRegisterVoiceEngineObserver() override;
    int Init(webrtc::AudioDeviceModule* externalAdm = 0) override;
    int Terminate() override;
    int CreateChannel() override;
    int DeleteChannel(int channel) override;
    int StartReceive(int channel) override;
    int StopReceive(int channel) override;
    int StartPlayout(int channel) override;
    int StopPlayout(int channel) override;
    int StartSend(int channel) override;
    int StopSend(int channel) override;

    // VoEAudioProcessing
    int SetNsStatus(bool enable, webrtc::NsModes mode = webrtc::kNsUnchanged) override;
    int GetNsStatus(bool& enabled, webrtc::NsModes& mode) override;
    int SetAgcStatus(bool enable, webrtc::AgcModes mode = webrtc::kAgcUnchanged) override;
    int GetAgcStatus(bool& enabled, webrtc::AgcModes& mode) override;
    int SetEcStatus(bool enable, webrtc::EcModes mode = webrtc::kEcUnchanged) override;
    int GetEcStatus(bool& enabled, webrtc::EcModes& mode) override;

    // VoECodec
    int NumOfCodecs() override;
    int GetCodec(int index, webrtc::CodecInst& codec) override;
    int SetSendCodec(int channel, const webrtc::CodecInst& codec) override;
    int GetSendCodec(int channel, webrtc::CodecInst& codec) override;
    int SetVADStatus(int channel, bool enable, webrtc::VadModes mode = webrtc::kVadConventional,
                     bool disableDTX = false) override;
    int GetVADStatus(int channel, bool& enabled, webrtc::VadModes& mode, bool& disabledDTX) override;

    // VoEExternalMedia
    int RegisterExternalMediaProcessing(int channel, webrtc::ProcessingTypes type,
                                        webrtc::VoEMediaProcess& processObject) override;
    int DeRegisterExternalMediaProcessing(int channel, webrtc::ProcessingTypes type) override;

    // VoEHardware
    int GetNumOfRecordingDevices(int& devices) override;
    int GetNumOfPlayoutDevices(int& devices) override;
    int GetRecordingDeviceName(int index, char name[128], char guid[128]) override;
    int GetPlayoutDeviceName(int index, char name[128], char guid[128]) override;
    int SetRecordingDevice(int index, webrtc::StereoChannel recordingChannel = webrtc::kStereoBoth) override;
    int SetPlayoutDevice(int index) override;
    int GetRecordingDeviceStatus(bool& isAvailable) override;
    int GetPlayoutDeviceStatus(bool& isAvailable) override;

    // VoENetwork
    int RegisterExternalTransport(int channel, webrtc::Transport& transport) override;
    int DeRegisterExternalTransport(int channel) override;
    int ReceivedRTPPacket(int channel, const void* data, unsigned int length) override;
    int ReceivedRTCPPacket(int channel, const void* data, unsigned int length) override;

    // VoEVolumeControl
    int SetSpeakerVolume(unsigned int volume) override;
    int GetSpeakerVolume(unsigned int& volume) override;
    int SetMicVolume(unsigned int volume) override;
    int GetMicVolume(unsigned int& volume) override;
    int GetSpeechInputLevel(unsigned int& level) override;
    int GetSpeechOutputLevel(int channel, unsigned int& level) override;

private:
    // The media thread.
    void Run(MediaClock* clock);
    // wakeTicks: MediaClock::WakeTicks of this tick.
    void Tick(unsigned int wakeTicks);
    std::shared_ptr<Channel> FindLocked(int channel) const;
    void OpenDefaultDevices();

    std::atomic<int> references_{0};
    // Ticks run since the media thread started: the engine's clock for
    // arrival times, in 10 ms units.
    std::atomic<uint64_t> ticks_{0};
    // Real time: when tick 0 was due (MediaClock::StartNs), published by
    // the media thread; kNoTickZero before its first tick and on the fast
    // clock.
    static constexpr int64_t kNoTickZero = INT64_MIN;
    std::atomic<int64_t> tickZeroNs_{kNoTickZero};
    // The engine's clock in ms for a packet's arrival: on the real-time
    // clock the moment itself (tick k is due at 10 k ms), so that a packet
    // that lands between two wakes is dated when it came and not at the
    // wake's ticks; on the fast clock the ticks run.
    int64_t ArrivalMs() const;
    // Real-time wakes of the media thread.
    std::atomic<uint64_t> wakes_{0};
    // Ticks until the next outgoing packet is complete; media thread only.
    unsigned int ticksToPacket_ = MediaClock::kMaxTicksPerWake;
    // Real-time ticks per wake. The host's choice (VoEHost::SetTicksPerWake,
    // read when the media thread starts) wins; without one, six (a wake
    // per packet) when neither selected device is a sound card's, else
    // three (a wake per frame: a sound card's buffer then needs no more
    // than a frame's lead). The one place this is decided.
    unsigned int hostTicksPerWake_ = 0;  // under state_
    std::atomic<unsigned int> ticksPerWake_{3};
    void ChooseTicksPerWakeLocked();
    // The wake in progress, for the playout times of its ticks (media
    // thread only): its first tick, its length, and the offset in it of
    // the tick that ends its first 30 ms frame (the first sending channel's
    // frames; without one, a frame from the wake's start). Frames follow
    // every three ticks from there.
    bool realTimeClock_ = false;
    unsigned int ticksToFrame_ = 3;
    uint64_t wakeFirstTick_ = 0;
    unsigned int wakeLength_ = 1;
    unsigned int wakeFrameEnd_ = 0;
    // When the playout of `tick` consults the jitter buffer (see
    // Channel::PlayoutTime).
    Channel::PlayoutTime PlayoutTimeOf(uint64_t tick) const;

    std::mutex state_;
    bool initialized_ = false;
    std::map<int, std::shared_ptr<Channel>> channels_;
    int nextChannel_ = 1;
    uint32_t seed_;
    int recordingIndex_ = 0;
    int playoutIndex_ = 0;
    std::unique_ptr<RecordingDevice> recording_;
    std::unique_ptr<PlayoutDevice> playout_;
    unsigned int micVolume_ = 255;
    unsigned int speakerVolume_ = 255;
    SpeechLevel inputLevel_;
    CaptureProcessor processor_;
    webrtc::VoiceEngineObserver* observer_ = nullptr;

    // Media thread and clock; set up by the first Init, torn down by Shutdown.
    std::mutex threadMutex_;
    std::unique_ptr<MediaClock> clock_;
    std::thread thread_;

    // Media thread only: reused every tick.
    std::vector<OutgoingPacket> outgoing_;
    std::vector<std::shared_ptr<Channel>> tickChannels_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_VOICEENGINEIMPL_H
