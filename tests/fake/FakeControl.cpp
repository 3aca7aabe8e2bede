// The script and the record of the fake, and the fake's stand-ins for the
// voice engine's send and capture threads.
#include <cstring>

#include "fake/FakeEngine.h"

namespace fake {
namespace {

thread_local int deliveriesOnThisThread = 0;

// Marks the calling thread as one of the engine's callback threads, and the
// engine as having a callback in flight, for Delete to wait on.
class DeliveryScope {
public:
    DeliveryScope(FakeControl::State& s, FakeEngine& engine) : s_(s), engine_(engine) {
        ++engine_.deliveriesInFlight;  // caller holds the mutex
        ++deliveriesOnThisThread;
    }
    ~DeliveryScope() {
        --deliveriesOnThisThread;
        {
            std::lock_guard<std::mutex> lock(s_.mutex);
            --engine_.deliveriesInFlight;
        }
        s_.deliveryEnded.notify_all();
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    FakeControl::State& s_;
    FakeEngine& engine_;
};

webrtc::CodecInst MakeCodec(int pltype, const char* name, int plfreq, int pacsize, int rate) {
    webrtc::CodecInst codec;
    std::memset(&codec, 0, sizeof codec);
    codec.pltype = pltype;
    std::strncpy(codec.plname, name, sizeof codec.plname - 1);
    codec.plfreq = plfreq;
    codec.pacsize = pacsize;
    codec.channels = 1;
    codec.rate = rate;
    return codec;
}

}  // namespace

bool OnDeliveryThread() { return deliveriesOnThisThread > 0; }

// Never destroyed: a library torn down at process exit may still call in.
FakeControl::State& TheState() { return Control().Internal(); }

FakeControl& Control() {
    static FakeControl* control = new FakeControl();
    return *control;
}

FakeControl::FakeControl() : state_(new State()) { state_->ResetLocked(); }

// --- State

void FakeControl::State::ResetLocked() {
    calls.clear();
    results.clear();
    queued.clear();
    outValues.clear();
    createFails = false;
    nextChannel = 0;
    codecs = FakeControl::DefaultCodecs();
    numOfCodecsSet = false;
    numOfCodecs = 0;
    getCodecFailsAt = -1;
    received.clear();
    // Engines of an earlier test stay allocated but are no longer current.
    engines.clear();
}

void FakeControl::State::RecordLocked(const std::string& call) { calls.push_back(call); }

bool FakeControl::State::HasResultLocked(const std::string& method) const {
    auto q = queued.find(method);
    return (q != queued.end() && !q->second.empty()) || results.count(method) != 0;
}

int FakeControl::State::ResultForLocked(const std::string& method) {
    auto q = queued.find(method);
    if (q != queued.end() && !q->second.empty()) {
        int result = q->second.front();
        q->second.pop_front();
        return result;
    }
    auto r = results.find(method);
    return r != results.end() ? r->second : 0;
}

bool FakeControl::State::OutValueLocked(const std::string& method, unsigned int* value) const {
    auto it = outValues.find(method);
    if (it == outValues.end()) return false;
    *value = it->second;
    return true;
}

FakeEngine* FakeControl::State::CurrentEngineLocked() const {
    for (auto it = engines.rbegin(); it != engines.rend(); ++it)
        if (!(*it)->deleted) return *it;
    return nullptr;
}

// --- Script and record

void FakeControl::Reset() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->ResetLocked();
}

std::vector<std::string> FakeControl::Calls() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls;
}

void FakeControl::ClearCalls() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->calls.clear();
}

std::vector<std::string> FakeControl::CallsStartingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> out;
    for (const std::string& call : state_->calls)
        if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
    return out;
}

void FakeControl::SetResult(const std::string& method, int result) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->results[method] = result;
}

void FakeControl::QueueResult(const std::string& method, int result) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->queued[method].push_back(result);
}

void FakeControl::SetOutValue(const std::string& method, unsigned int value) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->outValues[method] = value;
}

void FakeControl::ClearOutValue(const std::string& method) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->outValues.erase(method);
}

void FakeControl::SetCreateFails(bool fails) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->createFails = fails;
}

void FakeControl::SetNextChannel(int channel) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->nextChannel = channel;
}

void FakeControl::SetCodecs(const std::vector<webrtc::CodecInst>& codecs) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->codecs = codecs;
}

void FakeControl::SetNumOfCodecs(int count) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->numOfCodecsSet = true;
    state_->numOfCodecs = count;
}

void FakeControl::SetGetCodecFailsAt(int index) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->getCodecFailsAt = index;
}

std::vector<webrtc::CodecInst> FakeControl::DefaultCodecs() {
    return {
        MakeCodec(0, "PCMU", 8000, 160, 64000),
        MakeCodec(8, "PCMA", 8000, 160, 64000),
        MakeCodec(13, "CN", 8000, 240, 0),
        MakeCodec(103, "ISAC", 16000, 480, 32000),
    };
}

// --- State the library left

bool FakeControl::EngineExists() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->CurrentEngineLocked() != nullptr;
}

int FakeControl::OutstandingReferences() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    int references = 0;
    for (FakeEngine* engine : state_->engines) references += engine->References();
    return references;
}

webrtc::Transport* FakeControl::RegisteredTransport(int channel) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FakeEngine* engine = state_->CurrentEngineLocked();
    if (engine == nullptr) return nullptr;
    auto it = engine->transports.find(channel);
    return it != engine->transports.end() ? it->second : nullptr;
}

webrtc::VoEMediaProcess* FakeControl::RegisteredTap(int channel) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FakeEngine* engine = state_->CurrentEngineLocked();
    if (engine == nullptr) return nullptr;
    auto it = engine->mediaProcesses.find({channel, webrtc::kRecordingPerChannel});
    return it != engine->mediaProcesses.end() ? it->second : nullptr;
}

std::vector<ReceivedPacket> FakeControl::Received() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->received;
}

void FakeControl::ClearReceived() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->received.clear();
}

// --- The engine's threads. The registered object is taken under the mutex
// and called with it released: the library takes its own engine lock in the
// callback, and another thread may hold that lock while calling the fake.

namespace {

// Calls one of the transport's two operations for a channel of the current
// engine, with the fake's mutex released; -1 when none is registered.
int DeliverToTransport(FakeControl::State& state, int channel, const void* data, int length,
                       int (webrtc::Transport::*send)(int, const void*, int)) {
    std::unique_lock<std::mutex> lock(state.mutex);
    FakeEngine* engine = state.CurrentEngineLocked();
    if (engine == nullptr) return -1;
    auto it = engine->transports.find(channel);
    if (it == engine->transports.end()) return -1;
    webrtc::Transport* transport = it->second;
    DeliveryScope delivery(state, *engine);
    lock.unlock();
    return (transport->*send)(channel, data, length);
}

}  // namespace

int FakeControl::DeliverPacket(int channel, const void* data, int length) {
    return DeliverToTransport(*state_, channel, data, length, &webrtc::Transport::SendPacket);
}

int FakeControl::DeliverRTCP(int channel, const void* data, int length) {
    return DeliverToTransport(*state_, channel, data, length, &webrtc::Transport::SendRTCPPacket);
}

bool FakeControl::DeliverAudio(int channel, const int16_t* samples, int length) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    FakeEngine* engine = state_->CurrentEngineLocked();
    if (engine == nullptr) return false;
    auto it = engine->mediaProcesses.find({channel, webrtc::kRecordingPerChannel});
    if (it == engine->mediaProcesses.end()) return false;
    webrtc::VoEMediaProcess* process = it->second;
    DeliveryScope delivery(*state_, *engine);
    lock.unlock();
    // The engine hands its own buffer, which the processor may change.
    std::vector<int16_t> block(samples, samples + (length > 0 ? length : 0));
    process->Process(channel, webrtc::kRecordingPerChannel, block.data(), length, 16000, false);
    return true;
}

// --- For the sub-APIs

void FakeControl::Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->RecordLocked(call);
}

int FakeControl::ResultFor(const std::string& method) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ResultForLocked(method);
}

bool FakeControl::OutValueFor(const std::string& method, unsigned int* value) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->OutValueLocked(method, value);
}

}  // namespace fake
