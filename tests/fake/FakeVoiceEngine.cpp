// The static entry points of the voice engine: creating and deleting an
// engine and taking its sub-API interfaces.
#include <chrono>

#include "fake/FakeEngine.h"

namespace fake {
namespace {

// How long Delete waits for a callback still running in the library before
// it records the hang and gives up waiting; only a deadlock gets near it.
constexpr std::chrono::seconds kDeliveryWaitLimit(10);

template <class Api, class Concrete>
Api* Acquire(webrtc::VoiceEngine* voiceEngine, Concrete FakeEngine::*member, const char* className) {
    FakeControl::State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string text = std::string(className) + "::GetInterface()";
    if (voiceEngine == nullptr) {
        s.RecordLocked(text);
        return nullptr;
    }
    FakeEngine* engine = static_cast<FakeEngine*>(voiceEngine);
    Concrete& api = engine->*member;
    if (engine->deleted) {
        s.RecordLocked("USE_AFTER_DELETE " + text);
    } else {
        s.RecordLocked(text);
        ++api.references;
    }
    return &api;
}

}  // namespace
}  // namespace fake

namespace webrtc {

VoiceEngine* VoiceEngine::Create() {
    fake::FakeControl::State& s = fake::TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.RecordLocked("VoiceEngine::Create()");
    if (s.createFails) return nullptr;
    s.allEngines.push_back(std::make_unique<fake::FakeEngine>());
    s.engines.push_back(s.allEngines.back().get());
    return s.engines.back();
}

bool VoiceEngine::Delete(VoiceEngine*& voiceEngine, bool ignoreRefCounters) {
    fake::FakeControl::State& s = fake::TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::string text = "VoiceEngine::Delete(" + fake::Text(ignoreRefCounters) + ")";
    fake::FakeEngine* engine = static_cast<fake::FakeEngine*>(voiceEngine);
    if (engine != nullptr && engine->deleted) {
        s.RecordLocked("USE_AFTER_DELETE " + text);
        return false;
    }
    s.RecordLocked(text);
    if (engine == nullptr) return false;
    if (!ignoreRefCounters && engine->References() > 0) return false;
    engine->deleted = true;
    engine->transports.clear();
    engine->mediaProcesses.clear();
    // As the real engine joins its threads: no callback after Delete returns.
    if (!fake::OnDeliveryThread() &&
        !s.deliveryEnded.wait_for(lock, fake::kDeliveryWaitLimit,
                                  [engine] { return engine->deliveriesInFlight == 0; })) {
        s.RecordLocked("HANG VoiceEngine::Delete waits for a callback that does not return");
    }
    voiceEngine = nullptr;
    return true;
}

#define FAKE_GET_INTERFACE(Api, member)                                          \
    Api* Api::GetInterface(VoiceEngine* voiceEngine) {                           \
        return fake::Acquire<Api>(voiceEngine, &fake::FakeEngine::member, #Api); \
    }

FAKE_GET_INTERFACE(VoEBase, base)
FAKE_GET_INTERFACE(VoEAudioProcessing, audioProcessing)
FAKE_GET_INTERFACE(VoECodec, codec)
FAKE_GET_INTERFACE(VoEExternalMedia, externalMedia)
FAKE_GET_INTERFACE(VoEFile, file)
FAKE_GET_INTERFACE(VoEHardware, hardware)
FAKE_GET_INTERFACE(VoENetwork, network)
FAKE_GET_INTERFACE(VoEVolumeControl, volumeControl)

#undef FAKE_GET_INTERFACE

}  // namespace webrtc
