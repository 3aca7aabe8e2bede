// Internal to the fake: the shared script and record, the engine object and
// the helpers every sub-API call goes through.
#ifndef TESTS_FAKE_FAKESTATE_H
#define TESTS_FAKE_FAKESTATE_H

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fake/FakeVoiceEngine.h"

namespace fake {

class FakeEngine;

// Everything below is guarded by mutex. Callbacks into the library are made
// only with it released.
struct FakeControl::State {
    std::mutex mutex;
    std::condition_variable deliveryEnded;

    std::vector<std::string> calls;
    std::map<std::string, int> results;
    std::map<std::string, std::deque<int>> queued;
    std::map<std::string, unsigned int> outValues;
    bool createFails = false;
    int nextChannel = 0;
    std::vector<webrtc::CodecInst> codecs;
    bool numOfCodecsSet = false;
    int numOfCodecs = 0;
    int getCodecFailsAt = -1;
    std::vector<ReceivedPacket> received;

    // Engines created since the last Reset, oldest first.
    std::vector<FakeEngine*> engines;
    // Every engine ever created. Never freed, so that a call on a deleted
    // engine's sub-API is recorded instead of touching freed memory.
    std::vector<std::unique_ptr<FakeEngine>> allEngines;

    void ResetLocked();
    void RecordLocked(const std::string& call);
    bool HasResultLocked(const std::string& method) const;
    int ResultForLocked(const std::string& method);
    bool OutValueLocked(const std::string& method, unsigned int* value) const;
    // The most recently created engine that is not deleted, or null.
    FakeEngine* CurrentEngineLocked() const;
};

FakeControl::State& TheState();
// True on a thread that is inside DeliverPacket/DeliverRTCP/DeliverAudio.
bool OnDeliveryThread();

// --- Argument text of a recorded call.
inline std::string Text(int v) { return std::to_string(v); }
inline std::string Text(unsigned int v) { return std::to_string(v); }
inline std::string Text(bool v) { return v ? "1" : "0"; }
inline std::string Text(const char* v) { return v; }
inline std::string Text(const webrtc::CodecInst& c) {
    return std::to_string(c.pltype) + "/" + std::to_string(c.rate);
}
inline std::string Args() { return std::string(); }
template <class First, class... Rest>
std::string Args(const First& first, const Rest&... rest) {
    std::string out = Text(first);
    ((out += "," + Text(rest)), ...);
    return out;
}

// One sub-API object of an engine with its own reference count.
class FakeSubApi {
public:
    FakeSubApi(FakeEngine& engine, const char* className) : engine_(engine), className_(className) {}
    FakeEngine& Engine() { return engine_; }
    const char* ClassName() const { return className_; }
    int references = 0;

protected:
    // A call that only records itself and gives its scripted result.
    int Plain(const char* method, const std::string& args);
    // Release: one reference less; the references left unless scripted.
    int ReleaseReference();

private:
    FakeEngine& engine_;
    const char* className_;
};

// Records one call of a sub-API under the fake's mutex, which it holds until
// the end of the call. Live() is false, and the call recorded as misuse, when
// the engine is deleted or the object has no references left.
class FakeCall {
public:
    FakeCall(FakeSubApi& api, const char* method, const std::string& args);
    bool Live() const { return live_; }
    bool HasResult() const;
    int Result();
    // Writes the scripted out-value of this method, if any.
    void Out(unsigned int& value) const;
    void Out(int& value) const;
    void Out(bool& value) const;
    FakeControl::State& state;

private:
    std::unique_lock<std::mutex> lock_;
    std::string method_;
    bool live_ = true;
};

}  // namespace fake

#endif  // TESTS_FAKE_FAKESTATE_H
