// A scripted stand-in for voice_engine_core. It implements every operation
// of the webrtc voice engine interface, records each call the library makes
// as a short text, returns scripted results and out-values, and can act as
// the voice engine's own threads (delivering packets to a registered
// webrtc::Transport and audio blocks to a registered VoEMediaProcess).
//
// Linked statically into unit tests, or built as a drop-in
// voice_engine_core shared library for contract tests, which then reach the
// script through FakeControl() exported from it.
//
// Recorded form: "Class::Method(arg,arg,...)" with integers in decimal and
// bools as 0/1; a CodecInst argument as its pltype and rate, "103/15000";
// an object reference as "transport" or "tap" (the object itself is kept in
// the state below). Static calls: "VoiceEngine::Create()",
// "VoiceEngine::Delete(1)" (the ignoreRefCounters flag),
// "VoEBase::GetInterface()", ..., and "VoEBase::Release()" and so on.
// Examples: "VoEBase::Init()", "VoEBase::CreateChannel()",
// "VoECodec::SetSendCodec(0,103/15000)", "VoECodec::GetCodec(2)",
// "VoEExternalMedia::RegisterExternalMediaProcessing(0,2,tap)",
// "VoENetwork::RegisterExternalTransport(0,transport)",
// "VoENetwork::ReceivedRTPPacket(0,72)" (channel, length; the bytes are kept
// in received), "VoEHardware::SetRecordingDevice(65535,2)",
// "VoEAudioProcessing::SetEcStatus(1,0)", "VoEVolumeControl::GetMicVolume()".
//
// Misuse is recorded, not crashed on: a call on a sub-API object after its
// engine was deleted is recorded as "USE_AFTER_DELETE VoEBase::StopSend(0)",
// a call on one whose references were all given back as
// "USE_AFTER_RELEASE VoEBase::StopSend(0)"; both return -1. The fake never
// frees an engine or its sub-API objects, so such a late call is safe.
// VoiceEngine::Delete waits for DeliverPacket/DeliverAudio calls in flight,
// so no callback runs after it returns, as with the real engine; a callback
// that never returns (a lock-order deadlock in the library) is recorded as
// "HANG VoiceEngine::Delete ..." after a few seconds instead of hanging.
#ifndef TESTS_FAKE_FAKEVOICEENGINE_H
#define TESTS_FAKE_FAKEVOICEENGINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "webrtc/voice_engine.h"

namespace fake {

// One packet handed to VoENetwork::ReceivedRTPPacket.
struct ReceivedPacket {
    int channel;
    std::vector<unsigned char> bytes;
};

class FakeControl;
// The one script of the process.
VOICE_ENGINE_API FakeControl& Control();

// Exported from the drop-in shared library, so that a test reaches the
// script of the library the process really loaded.
class VOICE_ENGINE_API FakeControl {
public:
    // Back to the initial script: no calls, results 0, no out-values,
    // codec list = DefaultCodecs(), channels numbered from 0. Engines made
    // before it are forgotten (no longer current, not counted) but stay
    // usable, so a library still holding one does not crash.
    void Reset();

    // --- What the library called, in order. Thread-safe.
    std::vector<std::string> Calls();
    void ClearCalls();
    // Calls whose text starts with prefix, e.g. "VoEBase::".
    std::vector<std::string> CallsStartingWith(const std::string& prefix);

    // --- Script. Results are looked up by "Class::Method" (no arguments);
    // a queued result is used once, then the standing result, then 0.
    void SetResult(const std::string& method, int result);
    void QueueResult(const std::string& method, int result);
    // Out-values written by the status, volume and level queries, by
    // "Class::Method": "VoEHardware::GetRecordingDeviceStatus" (0/1),
    // "VoEHardware::GetPlayoutDeviceStatus", "VoEVolumeControl::GetMicVolume",
    // "VoEVolumeControl::GetSpeakerVolume",
    // "VoEVolumeControl::GetSpeechInputLevel",
    // "VoEVolumeControl::GetSpeechOutputLevel", "VoECodec::GetVADStatus",
    // "VoEAudioProcessing::GetEcStatus", "VoEAudioProcessing::GetAgcStatus",
    // "VoEAudioProcessing::GetNsStatus". A query with no out-value set
    // leaves its variable untouched.
    void SetOutValue(const std::string& method, unsigned int value);
    void ClearOutValue(const std::string& method);

    // VoiceEngine::Create yields null while set.
    void SetCreateFails(bool fails);
    // Channel numbers handed out by VoEBase::CreateChannel (when its scripted
    // result is 0): next, next + 1, ...
    void SetNextChannel(int channel);
    // The codec list. NumOfCodecs returns its size unless overridden.
    void SetCodecs(const std::vector<webrtc::CodecInst>& codecs);
    void SetNumOfCodecs(int count);           // override NumOfCodecs' result
    void SetGetCodecFailsAt(int index);       // GetCodec(index) and beyond fail; -1: never
    static std::vector<webrtc::CodecInst> DefaultCodecs();  // PCMU 0, PCMA 8, CN 13, 103

    // --- State the library left in the fake.
    bool EngineExists();                      // created and not deleted
    int OutstandingReferences();              // GetInterface minus Release
    webrtc::Transport* RegisteredTransport(int channel);   // null if none
    webrtc::VoEMediaProcess* RegisteredTap(int channel);   // null if none
    std::vector<ReceivedPacket> Received();
    void ClearReceived();

    // --- Acting as the voice engine's threads. Callable from any thread.
    // Hands a packet to the transport registered for channel; returns its
    // result, or -1 when none is registered.
    int DeliverPacket(int channel, const void* data, int length);
    int DeliverRTCP(int channel, const void* data, int length);
    // Hands an audio block to the media process registered for channel
    // (type kRecordingPerChannel, 16000 Hz, mono); false when none.
    bool DeliverAudio(int channel, const int16_t* samples, int length);

    // Used by the fake's sub-APIs.
    void Record(const std::string& call);
    int ResultFor(const std::string& method);
    bool OutValueFor(const std::string& method, unsigned int* value);

    // The shared state of the fake (FakeState.h); for its sub-APIs only.
    struct State;
    State& Internal() { return *state_; }

    // Only Control() makes one; a test uses that one.
    FakeControl();

private:
    State* state_;
};

}  // namespace fake

#endif  // TESTS_FAKE_FAKEVOICEENGINE_H
