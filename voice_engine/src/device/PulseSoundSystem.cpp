#include "PulseSoundSystem.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

#include "SampleFifo.h"
#include "StreamLevels.h"
#include "StreamShifts.h"

namespace voe {

namespace {

constexpr uint32_t kBlockBytes = kBlockSamples * 2;
constexpr size_t kFifoSamples = kSampleRate / 2;  // 500 ms either way
constexpr size_t kMsSamples = kSampleRate / 1000;
// The levels of the fixed settings (PulseStreamSettings::Fixed): bursts of
// 60 ms whatever the engine's wake; playout starts (and starts again after
// running dry) once a burst and 20 ms are queued, and drops the oldest
// audio beyond another burst more; capture keeps at most two bursts and
// 20 ms, and drops down to one burst beyond that.
constexpr size_t kFixedBurst = 6 * kBlockSamples;
constexpr size_t kFixedPlayoutStart = kFixedBurst + 2 * kBlockSamples;
constexpr size_t kFixedPlayoutMost = kFixedPlayoutStart + kFixedBurst;
constexpr size_t kFixedCaptureMost = 2 * kFixedBurst + 2 * kBlockSamples;
constexpr pa_usec_t kRetryUsec = 500 * 1000;
constexpr auto kFirstAnswerWait = std::chrono::seconds(2);
constexpr auto kStreamStartWait = std::chrono::milliseconds(1500);

// One open device: the stream on the server and the FIFO to the engine.
struct Stream {
    Stream(PulseSoundSystem::State* state, bool isCapture, const std::string& deviceId,
           const PulseStreamSettings& streamSettings)
        : owner(state), capture(isCapture), id(deviceId), settings(streamSettings), fifo(kFifoSamples) {}
    PulseSoundSystem::State* const owner;
    const bool capture;
    const std::string id;  // empty: the default device
    const PulseStreamSettings settings;
    SampleFifo fifo;
    std::atomic<bool> running{false};
    // The media thread's burst in samples (its last wake), read by the
    // pulse thread.
    std::atomic<size_t> burst{3 * kBlockSamples};
    // Pulse thread (or under the main loop's lock):
    pa_stream* stream = nullptr;
    bool failed = false;
    bool priming = true;
    bool started = false;  // playout: has played audio of the engine's
    bool leadIn = false;  // playout: the silence ahead of the first audio is queued
    std::string movedTo;  // the default it was last moved to
    // Under State::mutex: the first attempt to start has ended.
    bool settled = false;
    // Media thread only: writes left in this wake.
    unsigned writesLeft = 0;
    // Playout, pulse thread: the samples taken from the FIFO (played or
    // dropped), on the writer's count.
    uint64_t taken = 0;
    // The silence the server played when it ran out, which no count holds:
    // while the stream plays, the clock less the play position (the read
    // index less the sink's latency) stays put; after a silence it is
    // later by the silence. `clockOffset` is the last one read while
    // playing; a silence ahead of the sample taken at `silenceAt` waits
    // for a reading once the stream plays again.
    double clockOffset = 0;
    bool offsetKnown = false;
    bool measuring = false;
    uint64_t silenceAt = 0;
    pa_operation* timing = nullptr;  // the reading asked for
    pa_usec_t lastTiming = 0;
    // The shifts of the played audio against the writer's count (silence
    // played: positive; dropped: negative). Pulse thread in, media thread
    // out.
    StreamShifts shifts;
};

}  // namespace

struct PulseSoundSystem::State {
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    // Under the main loop's lock:
    pa_context* context = nullptr;
    pa_time_event* timer = nullptr;
    std::vector<std::shared_ptr<Stream>> streams;
    std::vector<SoundDeviceInfo> newSources, newSinks;
    std::string newDefaultSource, newDefaultSink;
    std::string defaultSource, defaultSink;
    int pending = 0;            // list queries outstanding
    bool refreshAgain = false;  // an event came during a refresh
    // The media thread's signal that it has written a burst (an eventfd;
    // -1 without one, and playout then waits for the server's requests).
    int kickFd = -1;
    pa_io_event* kick = nullptr;

    // Settings of streams opened from now on (PulseSoundSystem::SetStreamSettings).
    std::atomic<PulseStreamSettings*> settings{nullptr};
    // Any thread.
    std::atomic<unsigned long long> underflows{0}, shortReads{0}, playoutDry{0}, skipped{0};

    // Under mutex: what API threads read.
    std::mutex mutex;
    std::condition_variable changed;
    bool present = false;
    bool connected = false;
    bool answered = false;  // the first connection attempt has ended
    std::vector<SoundDeviceInfo> sources, sinks;

    // All of the following run on the pulse thread or under its lock.
    void Connect();
    void Refresh();
    void ListDone();
    void Revive();
    void Start(Stream& s);
    void Drop(Stream& s, bool disconnect);
    bool Exists(const Stream& s) const;
    void Settle(Stream& s);

    static void OnContextState(pa_context* c, void* self);
    static void OnEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void OnSink(pa_context* c, const pa_sink_info* info, int eol, void* self);
    static void OnSource(pa_context* c, const pa_source_info* info, int eol, void* self);
    static void OnServer(pa_context* c, const pa_server_info* info, void* self);
    static void OnTimer(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
    static void OnStreamState(pa_stream* p, void* self);
    static void OnRead(pa_stream* p, size_t bytes, void* self);
    static void OnWrite(pa_stream* p, size_t bytes, void* self);
    static void OnUnderflow(pa_stream* p, void* self);
    static void OnTiming(pa_stream* p, int success, void* self);
    void AskTiming(Stream& s);
    static void OnKick(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t flags, void* self);
    void Push(Stream& s);
    void Kick() {
        if (kickFd < 0) return;
        const uint64_t one = 1;
        // A full counter (never, in practice) already has the signal.
        ssize_t rc = write(kickFd, &one, sizeof one);
        (void)rc;
    }
};

namespace {

// What the engine holds: the stream's FIFO end, closed on destruction.
class PulseDevice {
public:
    PulseDevice(PulseSoundSystem::State* state, std::shared_ptr<Stream> stream)
        : state_(state), stream_(std::move(stream)) {}
    ~PulseDevice() {
        if (state_->loop == nullptr) return;
        pa_threaded_mainloop_lock(state_->loop);
        state_->Drop(*stream_, true);
        auto& list = state_->streams;
        list.erase(std::remove(list.begin(), list.end(), stream_), list.end());
        pa_threaded_mainloop_unlock(state_->loop);
    }

protected:
    PulseSoundSystem::State* state_;
    std::shared_ptr<Stream> stream_;
};

class PulseMicrophone : public RecordingDevice, private PulseDevice {
public:
    using PulseDevice::PulseDevice;
    bool Usable() const override { return stream_->running.load(std::memory_order_relaxed); }
    void Wake(unsigned int blocks) override {
        Stream& s = *stream_;
        const size_t burst = blocks * kBlockSamples;
        s.burst.store(burst, std::memory_order_relaxed);
        if (s.settings.fixedBursts || !s.running.load(std::memory_order_relaxed)) return;
        const size_t fragment = std::max<size_t>(s.settings.fragmentMs * kMsSamples, kBlockSamples);
        if (const size_t drop = levels_.Wake(s.fifo.Size(), burst, s.settings.marginMs * kMsSamples, fragment))
            Drop(drop);
    }
    void Read(int16_t block[kBlockSamples]) override {
        Stream& s = *stream_;
        SampleFifo& fifo = s.fifo;
        if (s.settings.fixedBursts) {
            const size_t held = fifo.Size();
            if (held > kFixedCaptureMost) Drop(held - kFixedBurst);
        }
        const size_t got = levels_.Read(fifo, block);
        // Silence ahead of the block's audio makes this block later, that
        // after it (a short read) the blocks after it: the engine moves the
        // echo canceller's pairing at the block it takes the shift with,
        // and a short read's shift taken with its own block moved the
        // pairing of the audio in front of the silence too.
        shift_ += shiftNext_;
        shiftNext_ = 0;
        if ((flowing_ || levels_.Flowing()) && s.running.load(std::memory_order_relaxed)) {
            shift_ += static_cast<int>(levels_.Padded() - levels_.PaddedAfter());
            shiftNext_ = static_cast<int>(levels_.PaddedAfter());
        }
        // Short reads count once a wake's burst has come (with the fixed
        // settings, once a block has): before, the stream starts.
        if (got == kBlockSamples && s.settings.fixedBursts) {
            flowing_ = true;
        } else if (got < kBlockSamples && (flowing_ || levels_.Flowing()) &&
                   s.running.load(std::memory_order_relaxed)) {
            state_->shortReads.fetch_add(1, std::memory_order_relaxed);
        }
    }

    int TakeShift() override {
        const int shift = shift_;
        shift_ = 0;
        return shift;
    }

private:
    CaptureLevels levels_;  // the FIFO's levels (StreamLevels.h)
    bool flowing_ = false;  // the fixed settings: a whole block has come
    int shift_ = 0;         // padded less dropped since TakeShift
    int shiftNext_ = 0;     // a short read's padding, taken with the next block
    void Drop(size_t count) {
        stream_->fifo.Skip(count);
        state_->skipped.fetch_add(count, std::memory_order_relaxed);
        shift_ -= static_cast<int>(count);
    }
};

class PulseSpeaker : public PlayoutDevice, private PulseDevice {
public:
    using PulseDevice::PulseDevice;
    bool Usable() const override { return stream_->running.load(std::memory_order_relaxed); }
    void Wake(unsigned int blocks) override {
        stream_->burst.store(blocks * kBlockSamples, std::memory_order_relaxed);
        stream_->writesLeft = blocks;
    }
    void Write(const int16_t block[kBlockSamples]) override {
        Stream& s = *stream_;
        // Nothing is queued for a device that is away: it would play late.
        if (!s.running.load(std::memory_order_relaxed)) return;
        s.fifo.Write(block, kBlockSamples);
        written_ += kBlockSamples;
        if (s.settings.fixedBursts) return;
        // The burst goes to the server as soon as it is complete (a writer
        // that never says when its wake begins signals each block).
        if (s.writesLeft > 1) {
            --s.writesLeft;
            return;
        }
        s.writesLeft = 0;
        state_->Kick();
    }
    int TakeShifts(PlayoutShift* out, int most) override { return stream_->shifts.Take(out, most, written_); }

private:
    uint64_t written_ = 0;  // samples put into the FIFO
};

}  // namespace

void PulseSoundSystem::State::Connect() {
    context = pa_context_new(api, "rtvoice");
    if (context == nullptr) return;
    pa_context_set_state_callback(context, OnContextState, this);
    // No autospawn: a host without a server must not start one.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
        changed.notify_all();
    }
}

void PulseSoundSystem::State::OnContextState(pa_context* c, void* self) {
    State& st = *static_cast<State*>(self);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(c, OnEvent, self);
        pa_operation_unref(pa_context_subscribe(
            c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        st.Refresh();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // The timer drops the dead context and connects anew.
        for (auto& s : st.streams) s->running = false;
        std::lock_guard<std::mutex> lock(st.mutex);
        st.connected = false;
        st.answered = true;
        st.sources.clear();
        st.sinks.clear();
        for (auto& s : st.streams) s->settled = true;
        st.changed.notify_all();
        break;
    }
    default: break;
    }
}

void PulseSoundSystem::State::OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
    State& st = *static_cast<State*>(self);
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Sinks and sources change their volumes often; only their coming and
    // going, and the server's defaults, change what we list.
    if (facility != PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE) return;
    st.Refresh();
}

void PulseSoundSystem::State::Refresh() {
    if (pending > 0) {
        refreshAgain = true;
        return;
    }
    refreshAgain = false;
    newSources.clear();
    newSinks.clear();
    pending = 3;
    pa_operation_unref(pa_context_get_sink_info_list(context, OnSink, this));
    pa_operation_unref(pa_context_get_source_info_list(context, OnSource, this));
    pa_operation_unref(pa_context_get_server_info(context, OnServer, this));
}

void PulseSoundSystem::State::OnSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    State& st = *static_cast<State*>(self);
    if (eol != 0 || info == nullptr) return st.ListDone();
    st.newSinks.push_back({info->description ? info->description : info->name, info->name});
}

void PulseSoundSystem::State::OnSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    State& st = *static_cast<State*>(self);
    if (eol != 0 || info == nullptr) return st.ListDone();
    st.newSources.push_back({info->description ? info->description : info->name, info->name});
}

void PulseSoundSystem::State::OnServer(pa_context*, const pa_server_info* info, void* self) {
    State& st = *static_cast<State*>(self);
    st.newDefaultSink = info && info->default_sink_name ? info->default_sink_name : "";
    st.newDefaultSource = info && info->default_source_name ? info->default_source_name : "";
    st.ListDone();
}

void PulseSoundSystem::State::ListDone() {
    if (--pending > 0) return;
    // Answers of a connection that has failed meanwhile are not the list.
    if (context == nullptr || pa_context_get_state(context) != PA_CONTEXT_READY) return;
    if (refreshAgain) return Refresh();
    defaultSink = newDefaultSink;
    defaultSource = newDefaultSource;
    {
        std::lock_guard<std::mutex> lock(mutex);
        sources = newSources;
        sinks = newSinks;
        present = connected = answered = true;
        changed.notify_all();
    }
    // Streams on the default follow it to a new default.
    for (auto& s : streams) {
        if (!s->id.empty() || s->stream == nullptr || s->failed) continue;
        const std::string& target = s->capture ? defaultSource : defaultSink;
        if (target.empty() || target == s->movedTo) continue;
        const uint32_t index = pa_stream_get_device_index(s->stream);
        const char* current = pa_stream_get_device_name(s->stream);
        s->movedTo = target;
        if (index == PA_INVALID_INDEX || (current != nullptr && target == current)) continue;
        const uint32_t self = pa_stream_get_index(s->stream);
        pa_operation* op =
            s->capture ? pa_context_move_source_output_by_name(context, self, target.c_str(), nullptr, nullptr)
                       : pa_context_move_sink_input_by_name(context, self, target.c_str(), nullptr, nullptr);
        if (op) pa_operation_unref(op);
    }
    Revive();
}

bool PulseSoundSystem::State::Exists(const Stream& s) const {
    const std::vector<SoundDeviceInfo>& list = s.capture ? newSources : newSinks;
    const std::string& wanted = s.id.empty() ? (s.capture ? defaultSource : defaultSink) : s.id;
    if (wanted.empty()) return !s.id.empty() ? false : !list.empty();
    for (const SoundDeviceInfo& d : list)
        if (d.id == wanted) return true;
    return false;
}

// Starts every stream that has none running and whose device is there.
void PulseSoundSystem::State::Revive() {
    if (context == nullptr || pa_context_get_state(context) != PA_CONTEXT_READY || pending > 0) return;
    for (auto& s : streams) {
        if (s->stream != nullptr && !s->failed) continue;
        Drop(*s, false);
        if (Exists(*s)) {
            Start(*s);
        } else {
            Settle(*s);
        }
    }
}

void PulseSoundSystem::State::Settle(Stream& s) {
    std::lock_guard<std::mutex> lock(mutex);
    s.settled = true;
    changed.notify_all();
}

void PulseSoundSystem::State::Start(Stream& s) {
    const pa_sample_spec format = {PA_SAMPLE_S16LE, static_cast<uint32_t>(kSampleRate), 1};
    s.stream = pa_stream_new(context, s.capture ? "rtvoice capture" : "rtvoice playout", &format, nullptr);
    s.failed = false;
    s.priming = true;
    s.started = false;
    s.leadIn = false;
    s.offsetKnown = false;
    s.measuring = false;
    s.movedTo.clear();
    if (s.stream == nullptr) {
        s.failed = true;
        return Settle(s);
    }
    pa_stream_set_state_callback(s.stream, OnStreamState, &s);
    const PulseStreamSettings& set = s.settings;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = set.targetMs * kMsSamples * 2;
    // Playout starts with the first block: the server's first request may
    // be for less than the target length.
    attr.prebuf = kBlockBytes;
    attr.minreq = set.requestMs * kMsSamples * 2;
    attr.fragsize = set.fragmentMs * kMsSamples * 2;
    // A stream on a named device stays there and fails when the device goes;
    // one on the default may be moved by the server.
    pa_stream_flags_t flags = set.adjustLatency ? PA_STREAM_ADJUST_LATENCY : pa_stream_flags_t(0);
    if (!s.id.empty()) flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
    const char* device = s.id.empty() ? nullptr : s.id.c_str();
    int rc;
    if (s.capture) {
        pa_stream_set_read_callback(s.stream, OnRead, &s);
        rc = pa_stream_connect_record(s.stream, device, &attr, flags);
    } else {
        pa_stream_set_write_callback(s.stream, OnWrite, &s);
        pa_stream_set_underflow_callback(s.stream, OnUnderflow, &s);
        rc = pa_stream_connect_playback(s.stream, device, &attr, flags, nullptr, nullptr);
    }
    if (rc < 0) {
        s.failed = true;
        Settle(s);
    }
}

// Lets go of the stream's server side (disconnecting it when the server is
// still there); the FIFO stays for the next start.
void PulseSoundSystem::State::Drop(Stream& s, bool disconnect) {
    s.running = false;
    if (s.stream == nullptr) return;
    pa_stream_set_state_callback(s.stream, nullptr, nullptr);
    pa_stream_set_read_callback(s.stream, nullptr, nullptr);
    pa_stream_set_write_callback(s.stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(s.stream, nullptr, nullptr);
    // A reading still asked for would call back into a stream that is
    // gone.
    if (s.timing != nullptr) {
        pa_operation_cancel(s.timing);
        pa_operation_unref(s.timing);
        s.timing = nullptr;
    }
    s.measuring = false;
    s.offsetKnown = false;
    if (disconnect && pa_stream_get_state(s.stream) == PA_STREAM_READY) pa_stream_disconnect(s.stream);
    pa_stream_unref(s.stream);
    s.stream = nullptr;
}

void PulseSoundSystem::State::OnStreamState(pa_stream* p, void* self) {
    Stream& s = *static_cast<Stream*>(self);
    switch (pa_stream_get_state(p)) {
    case PA_STREAM_READY: s.running = true; break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // Started again by the next refresh or retry, if its device is there.
        s.running = false;
        s.failed = true;
        break;
    default: return;
    }
    s.owner->Settle(s);
}

void PulseSoundSystem::State::OnRead(pa_stream* p, size_t, void* self) {
    Stream& s = *static_cast<Stream*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_peek(p, &data, &bytes) == 0 && bytes > 0) {
        // A hole (no data) is silence.
        s.fifo.Write(static_cast<const int16_t*>(data), bytes / 2);
        pa_stream_drop(p);
    }
}

void PulseSoundSystem::State::OnWrite(pa_stream* p, size_t bytes, void* self) {
    Stream& s = *static_cast<Stream*>(self);
    if (!s.settings.fixedBursts) {
        // Before its first audio a stream plays a margin of silence, so
        // that the first burst joins a stream that already runs.
        if (!s.started && s.fifo.Size() == 0) {
            const size_t target = s.settings.targetMs * kMsSamples;
            const size_t queued = target - std::min<size_t>(bytes / 2, target);
            const size_t margin = s.settings.marginMs * kMsSamples;
            if (queued < margin) {
                thread_local std::vector<int16_t> quiet;
                quiet.assign(margin - queued, 0);
                pa_stream_write(p, quiet.data(), quiet.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
            }
            s.leadIn = true;
            return;
        }
        return s.owner->Push(s);
    }
    const size_t count = bytes / 2;
    if (count == 0) return;
    thread_local std::vector<int16_t> out;
    out.assign(count, 0);
    // Silence while priming; then the queue, silence where it runs dry, and
    // priming again after that.
    SampleFifo& fifo = s.fifo;
    if (s.priming && fifo.Size() >= kFixedPlayoutStart) s.priming = false;
    if (!s.priming) {
        const size_t held = fifo.Size();
        if (held > kFixedPlayoutMost) {
            fifo.Skip(held - kFixedPlayoutStart);
            s.owner->skipped.fetch_add(held - kFixedPlayoutStart, std::memory_order_relaxed);
        }
        if (fifo.Read(out.data(), count) < count) {
            s.priming = true;
            s.owner->playoutDry.fetch_add(1, std::memory_order_relaxed);
        }
    }
    pa_stream_write(p, out.data(), count * 2, nullptr, 0, PA_SEEK_RELATIVE);
}

// Hands the server what the media thread has written, as far as the
// server asks for it: on the media thread's signal after each burst, so
// that a burst is queued for playing at once, and on the server's requests
// (what did not fit before). A stream that starts, or starts again after
// the server ran out, puts a margin of silence ahead of the audio: what
// carries playout over a late wake of the media thread.
void PulseSoundSystem::State::Push(Stream& s) {
    pa_stream* p = s.stream;
    if (p == nullptr || pa_stream_get_state(p) != PA_STREAM_READY) return;
    SampleFifo& fifo = s.fifo;
    size_t held = fifo.Size();
    const size_t burst = s.burst.load(std::memory_order_relaxed);
    const size_t margin = s.settings.marginMs * kMsSamples;
    // More than two bursts waiting: the device plays slower than the
    // engine's clock runs (or the server stalled); back to one burst.
    if (held > 2 * burst + margin) {
        fifo.Skip(held - burst);
        skipped.fetch_add(held - burst, std::memory_order_relaxed);
        s.shifts.Add(-static_cast<int>(held - burst), s.taken);
        s.taken += held - burst;
        held = burst;
    }
    if (held == 0) return;
    size_t room = pa_stream_writable_size(p) / 2;
    if (room == static_cast<size_t>(-1) / 2) return;
    thread_local std::vector<int16_t> out;
    if (s.priming) {
        s.priming = false;
        // A first start follows the margin of silence already playing;
        // where the first burst came before the server's first request
        // (a busy machine), the silence goes ahead of it here: audio that
        // starts a stream on a running sink loses its first samples.
        const size_t quiet = (s.started || !s.leadIn) ? margin : 0;
        if (s.started) {
            // Again after the server ran out: the margin goes ahead of the
            // audio, and so did the silence the server played meanwhile.
            if (quiet > 0) s.shifts.Add(static_cast<int>(quiet), s.taken);
            if (s.offsetKnown) {
                s.measuring = true;
                s.silenceAt = s.taken;
            }
        }
        s.started = true;
        out.assign(quiet, 0);
        if (quiet > 0) pa_stream_write(p, out.data(), quiet * 2, nullptr, 0, PA_SEEK_RELATIVE);
        room = room > quiet ? room - quiet : 0;
    }
    const size_t count = std::min(held, room);
    if (count == 0) return;
    out.resize(count);
    fifo.Read(out.data(), count);
    s.taken += count;
    pa_stream_write(p, out.data(), count * 2, nullptr, 0, PA_SEEK_RELATIVE);
    AskTiming(s);
}

// The play position against the clock: twice a second while the stream
// plays, and at once while a silence waits to be measured.
void PulseSoundSystem::State::AskTiming(Stream& s) {
    if (s.timing != nullptr || s.stream == nullptr) return;
    const pa_usec_t now = pa_rtclock_now();
    if (!s.measuring && now - s.lastTiming < 500 * 1000) return;
    s.timing = pa_stream_update_timing_info(s.stream, OnTiming, &s);
    s.lastTiming = now;
}

void PulseSoundSystem::State::OnTiming(pa_stream* p, int success, void* self) {
    Stream& s = *static_cast<Stream*>(self);
    if (s.timing != nullptr) pa_operation_unref(s.timing);
    s.timing = nullptr;
    const pa_timing_info* t = success ? pa_stream_get_timing_info(p) : nullptr;
    if (t == nullptr || t->read_index_corrupt || !t->playing) return;
    // A silence is measured once the sink has taken audio after it (the
    // play position then stands past it); until then, at the next push.
    if (s.measuring && t->since_underrun <= 0) return;
    // Samples: the clock when the reading was current less the play
    // position then.
    const double played = double(t->read_index) / 2 - double(t->sink_usec) * kSampleRate / 1e6;
    const double offset = double(pa_timeval_load(&t->timestamp)) * kSampleRate / 1e6 - played;
    if (s.measuring) {
        s.measuring = false;
        const double silence = offset - s.clockOffset;
        static const bool trace = getenv("VOE_ECHO_TRACE") != nullptr;
        if (trace) std::fprintf(stderr, "pulse playout: the server played %.1f samples of silence\n", silence);
        // Under a sample is the readings' own scatter; more than half a
        // second is no silence of a wake's lateness.
        if (silence >= 1 && silence < kSampleRate / 2) s.shifts.Add(static_cast<int>(silence + 0.5), s.silenceAt);
    }
    s.clockOffset = offset;
    s.offsetKnown = true;
}

void PulseSoundSystem::State::OnUnderflow(pa_stream*, void* self) {
    Stream& s = *static_cast<Stream*>(self);
    s.owner->underflows.fetch_add(1, std::memory_order_relaxed);
    if (!s.settings.fixedBursts) s.priming = true;
}

void PulseSoundSystem::State::OnKick(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    State& st = *static_cast<State*>(self);
    uint64_t count;
    ssize_t rc = read(fd, &count, sizeof count);
    (void)rc;
    for (auto& s : st.streams)
        if (!s->capture && s->stream != nullptr) st.Push(*s);
}

void PulseSoundSystem::State::OnTimer(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
    State& st = *static_cast<State*>(self);
    if (st.context != nullptr) {
        const pa_context_state_t cs = pa_context_get_state(st.context);
        if (cs == PA_CONTEXT_FAILED || cs == PA_CONTEXT_TERMINATED) {
            for (auto& s : st.streams) st.Drop(*s, false);
            pa_context_set_state_callback(st.context, nullptr, nullptr);
            pa_context_set_subscribe_callback(st.context, nullptr, nullptr);
            pa_context_unref(st.context);
            st.context = nullptr;
            st.pending = 0;
        }
    }
    if (st.context == nullptr) {
        st.Connect();
    } else {
        st.Revive();
    }
    struct timeval tv;
    api->time_restart(e, pa_timeval_add(pa_gettimeofday(&tv), kRetryUsec));
}

PulseSoundSystem::PulseSoundSystem() : state_(new State) {
    State& st = *state_;
    st.loop = pa_threaded_mainloop_new();
    if (st.loop == nullptr) {
        st.answered = true;
        return;
    }
    st.api = pa_threaded_mainloop_get_api(st.loop);
    // A name that tools find the thread by (as voe-media).
    pa_threaded_mainloop_set_name(st.loop, "voe-pulse");
    if (pa_threaded_mainloop_start(st.loop) < 0) {
        pa_threaded_mainloop_free(st.loop);
        st.loop = nullptr;
        st.answered = true;
        return;
    }
    pa_threaded_mainloop_lock(st.loop);
    st.kickFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (st.kickFd >= 0) st.kick = st.api->io_new(st.api, st.kickFd, PA_IO_EVENT_INPUT, State::OnKick, &st);
    st.Connect();
    struct timeval tv;
    st.timer = st.api->time_new(st.api, pa_timeval_add(pa_gettimeofday(&tv), kRetryUsec), State::OnTimer, &st);
    pa_threaded_mainloop_unlock(st.loop);
    std::unique_lock<std::mutex> lock(st.mutex);
    st.changed.wait_for(lock, kFirstAnswerWait, [&] { return st.answered; });
}

// Never run for the process's instance (see SoundSystem::Instance).
PulseSoundSystem::~PulseSoundSystem() {
    if (state_->loop == nullptr) return;
    pa_threaded_mainloop_stop(state_->loop);
    pa_threaded_mainloop_free(state_->loop);
}

bool PulseSoundSystem::Present() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->present;
}

bool PulseSoundSystem::Connected() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connected;
}

std::vector<SoundDeviceInfo> PulseSoundSystem::Microphones() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->sources;
}

std::vector<SoundDeviceInfo> PulseSoundSystem::Speakers() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->sinks;
}

namespace {

std::shared_ptr<Stream> OpenStream(PulseSoundSystem::State& st, bool capture, const std::string& id) {
    PulseStreamSettings* chosen = st.settings.load();
    auto stream = std::make_shared<Stream>(&st, capture, id, chosen ? *chosen : PulseStreamSettings::Tuned());
    if (st.loop == nullptr) return stream;
    pa_threaded_mainloop_lock(st.loop);
    st.streams.push_back(stream);
    st.Revive();
    pa_threaded_mainloop_unlock(st.loop);
    std::unique_lock<std::mutex> lock(st.mutex);
    st.changed.wait_for(lock, kStreamStartWait,
                        [&] { return !st.connected || stream->settled || stream->running.load(); });
    return stream;
}

}  // namespace

SoundStreamCounts PulseSoundSystem::Counts() {
    SoundStreamCounts c;
    c.underflows = state_->underflows.load();
    c.shortReads = state_->shortReads.load();
    c.playoutDry = state_->playoutDry.load();
    c.skippedSamples = state_->skipped.load();
    return c;
}

void PulseSoundSystem::SetStreamSettings(const PulseStreamSettings& settings) {
    // Kept to the process's end: streams opened before hold their own copy.
    state_->settings.store(new PulseStreamSettings(settings));
}

PulseStreamSettings PulseStreamSettings::Fixed() {
    PulseStreamSettings s;
    s.fixedBursts = true;
    s.targetMs = 30;
    s.requestMs = 10;
    s.fragmentMs = 10;
    s.marginMs = 0;
    s.adjustLatency = true;
    return s;
}

PulseStreamSettings PulseStreamSettings::Tuned() {
    PulseStreamSettings s;
    s.fixedBursts = false;
    s.targetMs = 40;
    s.requestMs = 10;
    s.fragmentMs = 10;
    s.marginMs = 20;
    s.adjustLatency = true;
    return s;
}

std::unique_ptr<RecordingDevice> PulseSoundSystem::OpenMicrophone(const std::string& id) {
    return std::unique_ptr<RecordingDevice>(new PulseMicrophone(state_.get(), OpenStream(*state_, true, id)));
}

std::unique_ptr<PlayoutDevice> PulseSoundSystem::OpenSpeaker(const std::string& id) {
    return std::unique_ptr<PlayoutDevice>(new PulseSpeaker(state_.get(), OpenStream(*state_, false, id)));
}

}  // namespace voe
