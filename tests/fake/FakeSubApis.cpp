// The calls of the eight sub-APIs: each records itself, then gives its
// scripted result and out-values; a few keep state the tests look at.
#include <algorithm>

#include "fake/FakeEngine.h"

namespace fake {

FakeCall::FakeCall(FakeSubApi& api, const char* method, const std::string& args)
    : state(TheState()), lock_(state.mutex), method_(std::string(api.ClassName()) + "::" + method) {
    std::string text = method_ + "(" + args + ")";
    if (api.Engine().deleted) {
        live_ = false;
        state.RecordLocked("USE_AFTER_DELETE " + text);
    } else if (api.references <= 0) {
        live_ = false;
        state.RecordLocked("USE_AFTER_RELEASE " + text);
    } else {
        state.RecordLocked(text);
    }
}

bool FakeCall::HasResult() const { return state.HasResultLocked(method_); }
int FakeCall::Result() { return state.ResultForLocked(method_); }

void FakeCall::Out(unsigned int& value) const {
    unsigned int v;
    if (state.OutValueLocked(method_, &v)) value = v;
}
void FakeCall::Out(int& value) const {
    unsigned int v;
    if (state.OutValueLocked(method_, &v)) value = static_cast<int>(v);
}
void FakeCall::Out(bool& value) const {
    unsigned int v;
    if (state.OutValueLocked(method_, &v)) value = v != 0;
}

int FakeSubApi::Plain(const char* method, const std::string& args) {
    FakeCall call(*this, method, args);
    return call.Live() ? call.Result() : -1;
}

int FakeSubApi::ReleaseReference() {
    FakeCall call(*this, "Release", Args());
    if (!call.Live()) return -1;
    --references;
    return call.HasResult() ? call.Result() : references;
}

// --- VoEBase

int FakeBase::CreateChannel() {
    FakeCall call(*this, "CreateChannel", Args());
    if (!call.Live()) return -1;
    int result = call.Result();
    return result != 0 ? result : call.state.nextChannel++;
}

int FakeBase::DeleteChannel(int channel) {
    FakeCall call(*this, "DeleteChannel", Args(channel));
    if (!call.Live()) return -1;
    int result = call.Result();
    if (result == 0) {
        // A deleted channel sends nothing more.
        FakeEngine& engine = Engine();
        engine.transports.erase(channel);
        engine.sendCodecs.erase(channel);
        for (auto it = engine.mediaProcesses.begin(); it != engine.mediaProcesses.end();)
            it = it->first.first == channel ? engine.mediaProcesses.erase(it) : std::next(it);
    }
    return result;
}

// --- VoEAudioProcessing

int FakeAudioProcessing::Status(const char* method, bool& enabled) {
    FakeCall call(*this, method, Args());
    if (!call.Live()) return -1;
    call.Out(enabled);
    return call.Result();
}

// --- VoECodec

int FakeCodec::NumOfCodecs() {
    FakeCall call(*this, "NumOfCodecs", Args());
    if (!call.Live()) return -1;
    if (call.HasResult()) return call.Result();
    FakeControl::State& s = call.state;
    return s.numOfCodecsSet ? s.numOfCodecs : static_cast<int>(s.codecs.size());
}

int FakeCodec::GetCodec(int index, webrtc::CodecInst& codec) {
    FakeCall call(*this, "GetCodec", Args(index));
    if (!call.Live()) return -1;
    FakeControl::State& s = call.state;
    if (index < 0 || index >= static_cast<int>(s.codecs.size())) return -1;
    if (s.getCodecFailsAt >= 0 && index >= s.getCodecFailsAt) return -1;
    int result = call.Result();
    if (result == 0) codec = s.codecs[index];
    return result;
}

int FakeCodec::SetSendCodec(int channel, const webrtc::CodecInst& codec) {
    FakeCall call(*this, "SetSendCodec", Args(channel, codec));
    if (!call.Live()) return -1;
    int result = call.Result();
    if (result == 0) Engine().sendCodecs[channel] = codec;
    return result;
}

int FakeCodec::GetSendCodec(int channel, webrtc::CodecInst& codec) {
    FakeCall call(*this, "GetSendCodec", Args(channel));
    if (!call.Live()) return -1;
    auto it = Engine().sendCodecs.find(channel);
    if (it == Engine().sendCodecs.end()) return -1;
    int result = call.Result();
    if (result == 0) codec = it->second;
    return result;
}

int FakeCodec::GetVADStatus(int channel, bool& enabled, webrtc::VadModes&, bool&) {
    FakeCall call(*this, "GetVADStatus", Args(channel));
    if (!call.Live()) return -1;
    call.Out(enabled);
    return call.Result();
}

// --- VoEExternalMedia

int FakeExternalMedia::RegisterExternalMediaProcessing(int channel, webrtc::ProcessingTypes type,
                                                       webrtc::VoEMediaProcess& processObject) {
    FakeCall call(*this, "RegisterExternalMediaProcessing", Args(channel, static_cast<int>(type), "tap"));
    if (!call.Live()) return -1;
    int result = call.Result();
    if (result == 0) Engine().mediaProcesses[{channel, static_cast<int>(type)}] = &processObject;
    return result;
}

int FakeExternalMedia::DeRegisterExternalMediaProcessing(int channel, webrtc::ProcessingTypes type) {
    FakeCall call(*this, "DeRegisterExternalMediaProcessing", Args(channel, static_cast<int>(type)));
    if (!call.Live()) return -1;
    int result = call.Result();
    if (result == 0) Engine().mediaProcesses.erase({channel, static_cast<int>(type)});
    return result;
}

// --- VoEHardware

int FakeHardware::GetNumOfRecordingDevices(int& devices) {
    FakeCall call(*this, "GetNumOfRecordingDevices", Args());
    if (!call.Live()) return -1;
    call.Out(devices);
    return call.Result();
}

int FakeHardware::GetNumOfPlayoutDevices(int& devices) {
    FakeCall call(*this, "GetNumOfPlayoutDevices", Args());
    if (!call.Live()) return -1;
    call.Out(devices);
    return call.Result();
}

int FakeHardware::DeviceName(const char* method, const char* kind, int index, char* name, char* guid) {
    FakeCall call(*this, method, Args(index));
    if (!call.Live()) return -1;
    int result = call.Result();
    if (result == 0) {
        std::snprintf(name, 128, "%s %d", kind, index);
        std::snprintf(guid, 128, "fake-%d", index);
    }
    return result;
}

int FakeHardware::GetRecordingDeviceStatus(bool& isAvailable) {
    FakeCall call(*this, "GetRecordingDeviceStatus", Args());
    if (!call.Live()) return -1;
    call.Out(isAvailable);
    return call.Result();
}

int FakeHardware::GetPlayoutDeviceStatus(bool& isAvailable) {
    FakeCall call(*this, "GetPlayoutDeviceStatus", Args());
    if (!call.Live()) return -1;
    call.Out(isAvailable);
    return call.Result();
}

// --- VoENetwork

int FakeNetwork::RegisterExternalTransport(int channel, webrtc::Transport& transport) {
    FakeCall call(*this, "RegisterExternalTransport", Args(channel, "transport"));
    if (!call.Live()) return -1;
    int result = call.Result();
    if (result == 0) Engine().transports[channel] = &transport;
    return result;
}

int FakeNetwork::DeRegisterExternalTransport(int channel) {
    FakeCall call(*this, "DeRegisterExternalTransport", Args(channel));
    if (!call.Live()) return -1;
    int result = call.Result();
    if (result == 0) Engine().transports.erase(channel);
    return result;
}

int FakeNetwork::ReceivedRTPPacket(int channel, const void* data, unsigned int length) {
    FakeCall call(*this, "ReceivedRTPPacket", Args(channel, length));
    if (!call.Live()) return -1;
    // The bytes are copied before the call returns, as the real engine does.
    ReceivedPacket packet{channel, {}};
    if (data != nullptr) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        packet.bytes.assign(bytes, bytes + length);
    }
    call.state.received.push_back(std::move(packet));
    return call.Result();
}

// --- VoEVolumeControl

int FakeVolumeControl::Query(const char* method, const std::string& args, unsigned int& value) {
    FakeCall call(*this, method, args);
    if (!call.Live()) return -1;
    call.Out(value);
    return call.Result();
}

}  // namespace fake
