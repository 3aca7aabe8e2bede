// Internal to the fake: the engine object and its eight sub-API objects. One
// object per sub-API and engine, as GetInterface hands out the same object
// with one more reference each time.
#ifndef TESTS_FAKE_FAKEENGINE_H
#define TESTS_FAKE_FAKEENGINE_H

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "fake/FakeState.h"

namespace fake {

class FakeBase : public webrtc::VoEBase, public FakeSubApi {
public:
    explicit FakeBase(FakeEngine& e) : FakeSubApi(e, "VoEBase") {}
    int Release() override { return ReleaseReference(); }
    int RegisterVoiceEngineObserver(webrtc::VoiceEngineObserver&) override {
        return Plain("RegisterVoiceEngineObserver", "observer");
    }
    int DeRegisterVoiceEngineObserver() override { return Plain("DeRegisterVoiceEngineObserver", Args()); }
    int Init(webrtc::AudioDeviceModule* adm) override { return Plain("Init", adm ? "adm" : ""); }
    int Terminate() override { return Plain("Terminate", Args()); }
    int CreateChannel() override;
    int DeleteChannel(int channel) override;
    int StartReceive(int channel) override { return Plain("StartReceive", Args(channel)); }
    int StopReceive(int channel) override { return Plain("StopReceive", Args(channel)); }
    int StartPlayout(int channel) override { return Plain("StartPlayout", Args(channel)); }
    int StopPlayout(int channel) override { return Plain("StopPlayout", Args(channel)); }
    int StartSend(int channel) override { return Plain("StartSend", Args(channel)); }
    int StopSend(int channel) override { return Plain("StopSend", Args(channel)); }
};

class FakeAudioProcessing : public webrtc::VoEAudioProcessing, public FakeSubApi {
public:
    explicit FakeAudioProcessing(FakeEngine& e) : FakeSubApi(e, "VoEAudioProcessing") {}
    int Release() override { return ReleaseReference(); }
    int SetNsStatus(bool enable, webrtc::NsModes mode) override {
        return Plain("SetNsStatus", Args(enable, static_cast<int>(mode)));
    }
    int GetNsStatus(bool& enabled, webrtc::NsModes&) override { return Status("GetNsStatus", enabled); }
    int SetAgcStatus(bool enable, webrtc::AgcModes mode) override {
        return Plain("SetAgcStatus", Args(enable, static_cast<int>(mode)));
    }
    int GetAgcStatus(bool& enabled, webrtc::AgcModes&) override { return Status("GetAgcStatus", enabled); }
    int SetEcStatus(bool enable, webrtc::EcModes mode) override {
        return Plain("SetEcStatus", Args(enable, static_cast<int>(mode)));
    }
    int GetEcStatus(bool& enabled, webrtc::EcModes&) override { return Status("GetEcStatus", enabled); }

private:
    // Only the enabled flag is scripted; the mode is left as the caller set it.
    int Status(const char* method, bool& enabled);
};

class FakeCodec : public webrtc::VoECodec, public FakeSubApi {
public:
    explicit FakeCodec(FakeEngine& e) : FakeSubApi(e, "VoECodec") {}
    int Release() override { return ReleaseReference(); }
    int NumOfCodecs() override;
    int GetCodec(int index, webrtc::CodecInst& codec) override;
    int SetSendCodec(int channel, const webrtc::CodecInst& codec) override;
    int GetSendCodec(int channel, webrtc::CodecInst& codec) override;
    int SetVADStatus(int channel, bool enable, webrtc::VadModes mode, bool disableDTX) override {
        return Plain("SetVADStatus", Args(channel, enable, static_cast<int>(mode), disableDTX));
    }
    int GetVADStatus(int channel, bool& enabled, webrtc::VadModes& mode, bool& disabledDTX) override;
};

class FakeExternalMedia : public webrtc::VoEExternalMedia, public FakeSubApi {
public:
    explicit FakeExternalMedia(FakeEngine& e) : FakeSubApi(e, "VoEExternalMedia") {}
    int Release() override { return ReleaseReference(); }
    int RegisterExternalMediaProcessing(int channel, webrtc::ProcessingTypes type,
                                        webrtc::VoEMediaProcess& processObject) override;
    int DeRegisterExternalMediaProcessing(int channel, webrtc::ProcessingTypes type) override;
};

class FakeFile : public webrtc::VoEFile, public FakeSubApi {
public:
    explicit FakeFile(FakeEngine& e) : FakeSubApi(e, "VoEFile") {}
    int Release() override { return ReleaseReference(); }
};

class FakeHardware : public webrtc::VoEHardware, public FakeSubApi {
public:
    explicit FakeHardware(FakeEngine& e) : FakeSubApi(e, "VoEHardware") {}
    int Release() override { return ReleaseReference(); }
    int GetNumOfRecordingDevices(int& devices) override;
    int GetNumOfPlayoutDevices(int& devices) override;
    int GetRecordingDeviceName(int index, char name[128], char guid[128]) override {
        return DeviceName("GetRecordingDeviceName", "Fake microphone", index, name, guid);
    }
    int GetPlayoutDeviceName(int index, char name[128], char guid[128]) override {
        return DeviceName("GetPlayoutDeviceName", "Fake speaker", index, name, guid);
    }
    int SetRecordingDevice(int index, webrtc::StereoChannel channel) override {
        return Plain("SetRecordingDevice", Args(index, static_cast<int>(channel)));
    }
    int SetPlayoutDevice(int index) override { return Plain("SetPlayoutDevice", Args(index)); }
    int GetRecordingDeviceStatus(bool& isAvailable) override;
    int GetPlayoutDeviceStatus(bool& isAvailable) override;

private:
    int DeviceName(const char* method, const char* kind, int index, char* name, char* guid);
};

class FakeNetwork : public webrtc::VoENetwork, public FakeSubApi {
public:
    explicit FakeNetwork(FakeEngine& e) : FakeSubApi(e, "VoENetwork") {}
    int Release() override { return ReleaseReference(); }
    int RegisterExternalTransport(int channel, webrtc::Transport& transport) override;
    int DeRegisterExternalTransport(int channel) override;
    int ReceivedRTPPacket(int channel, const void* data, unsigned int length) override;
    int ReceivedRTCPPacket(int channel, const void*, unsigned int length) override {
        return Plain("ReceivedRTCPPacket", Args(channel, length));
    }
};

class FakeVolumeControl : public webrtc::VoEVolumeControl, public FakeSubApi {
public:
    explicit FakeVolumeControl(FakeEngine& e) : FakeSubApi(e, "VoEVolumeControl") {}
    int Release() override { return ReleaseReference(); }
    int SetSpeakerVolume(unsigned int volume) override { return Plain("SetSpeakerVolume", Args(volume)); }
    int GetSpeakerVolume(unsigned int& volume) override { return Query("GetSpeakerVolume", Args(), volume); }
    int SetMicVolume(unsigned int volume) override { return Plain("SetMicVolume", Args(volume)); }
    int GetMicVolume(unsigned int& volume) override { return Query("GetMicVolume", Args(), volume); }
    int GetSpeechInputLevel(unsigned int& level) override { return Query("GetSpeechInputLevel", Args(), level); }
    int GetSpeechOutputLevel(int channel, unsigned int& level) override {
        return Query("GetSpeechOutputLevel", Args(channel), level);
    }

private:
    int Query(const char* method, const std::string& args, unsigned int& value);
};

class FakeEngine : public webrtc::VoiceEngine {
public:
    FakeEngine()
        : base(*this), audioProcessing(*this), codec(*this), externalMedia(*this), file(*this),
          hardware(*this), network(*this), volumeControl(*this) {}
    ~FakeEngine() override {}

    int References() const {
        return base.references + audioProcessing.references + codec.references +
               externalMedia.references + file.references + hardware.references +
               network.references + volumeControl.references;
    }

    bool deleted = false;
    int deliveriesInFlight = 0;
    std::map<int, webrtc::Transport*> transports;
    // Media processes by channel and processing type.
    std::map<std::pair<int, int>, webrtc::VoEMediaProcess*> mediaProcesses;
    std::map<int, webrtc::CodecInst> sendCodecs;

    FakeBase base;
    FakeAudioProcessing audioProcessing;
    FakeCodec codec;
    FakeExternalMedia externalMedia;
    FakeFile file;
    FakeHardware hardware;
    FakeNetwork network;
    FakeVolumeControl volumeControl;
};

}  // namespace fake

#endif  // TESTS_FAKE_FAKEENGINE_H
