#include "WasapiSoundSystem.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "SampleFifo.h"
#include "StreamLevels.h"
#include "StreamShifts.h"
#include "dsp/Resampler.h"
#include "platform/MediaTiming.h"

namespace voe {

namespace {

const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// The endpoint buffer asked for. The queue is what the stream writes into
// it: a wake's burst and a margin; the buffer only has to take them.
constexpr REFERENCE_TIME kBufferHns = 100 * 10000;  // 100 ms
constexpr DWORD kRetryMs = 500;
constexpr size_t kFifoSamples = kSampleRate / 2;
// Playout: silence ahead of the first burst and after the endpoint ran out
// (what carries it over a late wake of the media thread); capture: the
// surplus kept beyond a wake's burst.
constexpr size_t kMarginSamples = 20 * kSampleRate / 1000;
// The levels of before the streams followed the media thread's wake
// (WasapiSoundSystem::SetFixedLevels): a 30 ms buffer kept full, bursts of
// 60 ms whatever the wake; playout starts once a burst and 20 ms are
// queued and drops beyond a further burst; capture keeps at most two
// bursts and 20 ms.
constexpr REFERENCE_TIME kFixedBufferHns = 30 * 10000;
constexpr size_t kBurstSamples = 6 * kBlockSamples;
constexpr size_t kPlayoutStart = kBurstSamples + 2 * kBlockSamples;
constexpr size_t kPlayoutMost = kPlayoutStart + kBurstSamples;
constexpr size_t kCaptureMost = 2 * kBurstSamples + 2 * kBlockSamples;
constexpr auto kFirstListWait = std::chrono::seconds(2);
constexpr auto kStreamStartWait = std::chrono::milliseconds(1500);
// A running stream that moves no audio for this long is taken as failed
// and opened again. Wine's capture keeps answering without an error, and
// without data, once its PulseAudio stream was killed with its device; an
// idle null sink delivers in 2 s blocks.
constexpr DWORD kStallMs = 3000;

// Owns one reference of a COM object.
template <class T>
class Com {
public:
    Com() = default;
    ~Com() { Reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    T** Out() {
        Reset();
        return &p_;
    }
    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// CoInitializeEx for the lifetime of a thread of ours.
class ComApartment {
public:
    ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComApartment() {
        if (ok_) CoUninitialize();
    }

private:
    bool ok_;
};

// Frees what the COM allocator gave.
struct CoFree {
    void* p;
    ~CoFree() { CoTaskMemFree(p); }
};

std::string Utf8(const wchar_t* text) {
    if (text == nullptr) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Where the endpoint's samples are and what they look like.
struct Layout {
    int rate = kSampleRate;
    int channels = 1;
    int bits = 16;
    bool isFloat = false;
};

Layout LayoutOf(const WAVEFORMATEX* f) {
    Layout l;
    l.rate = static_cast<int>(f->nSamplesPerSec);
    l.channels = std::max<int>(1, f->nChannels);
    l.bits = f->wBitsPerSample;
    l.isFloat = f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE && f->cbSize >= 22) {
        const WAVEFORMATEXTENSIBLE* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        l.isFloat = x->SubFormat.Data1 == WAVE_FORMAT_IEEE_FLOAT;
    }
    return l;
}

int16_t Clip(double v) { return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v))); }

// One frame of the endpoint's samples, mixed down to one 16-bit sample.
int16_t MonoOf(const uint8_t* frame, const Layout& l) {
    double sum = 0;
    for (int c = 0; c < l.channels; ++c) {
        if (l.isFloat && l.bits == 32) {
            float v;
            std::memcpy(&v, frame + c * 4, 4);
            sum += v * 32768.0;
        } else if (l.bits == 16) {
            int16_t v;
            std::memcpy(&v, frame + c * 2, 2);
            sum += v;
        } else if (l.bits == 32) {
            int32_t v;
            std::memcpy(&v, frame + c * 4, 4);
            sum += v / 65536.0;
        }
    }
    return Clip(sum / l.channels);
}

void WriteFrame(uint8_t* frame, const Layout& l, int16_t s) {
    for (int c = 0; c < l.channels; ++c) {
        if (l.isFloat && l.bits == 32) {
            const float v = s / 32768.0f;
            std::memcpy(frame + c * 4, &v, 4);
        } else if (l.bits == 16) {
            std::memcpy(frame + c * 2, &s, 2);
        } else if (l.bits == 32) {
            const int32_t v = static_cast<int32_t>(s) * 65536;
            std::memcpy(frame + c * 4, &v, 4);
        }
    }
}

bool Supported(const Layout& l) { return (l.isFloat && l.bits == 32) || (!l.isFloat && (l.bits == 16 || l.bits == 32)); }

}  // namespace

struct WasapiSoundSystem::State : public IMMNotificationClient {
    std::mutex mutex;
    std::condition_variable changed;
    bool present = false;
    bool answered = false;
    std::vector<SoundDeviceInfo> microphones, speakers;
    std::atomic<unsigned> defaultGeneration{0};
    // Streams opened from now on keep the fixed levels of before.
    std::atomic<bool> fixedLevels{false};
    // Any thread: the streams' timing faults (SoundSystem::Counts).
    std::atomic<unsigned long long> underflows{0}, shortReads{0}, playoutDry{0}, skipped{0};
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker;

    void Work();
    void Refresh(IMMDeviceEnumerator* enumerator);

    // IMMNotificationClient: called on the system's threads; they only wake
    // the worker. The object lives as long as the State.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return Woken(); }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return Woken(); }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return Woken(); }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole role, LPCWSTR) override {
        if (role == eCommunications) defaultGeneration.fetch_add(1);
        return Woken();
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    HRESULT Woken() {
        Relist();
        return S_OK;
    }
    void Relist() { SetEvent(wake); }
};

void WasapiSoundSystem::State::Refresh(IMMDeviceEnumerator* enumerator) {
    std::vector<SoundDeviceInfo> lists[2];
    const EDataFlow flows[2] = {eCapture, eRender};
    for (int k = 0; k < 2; ++k) {
        Com<IMMDeviceCollection> collection;
        if (FAILED(enumerator->EnumAudioEndpoints(flows[k], DEVICE_STATE_ACTIVE, collection.Out()))) continue;
        UINT count = 0;
        collection->GetCount(&count);
        for (UINT i = 0; i < count; ++i) {
            Com<IMMDevice> device;
            if (FAILED(collection->Item(i, device.Out()))) continue;
            LPWSTR id = nullptr;
            if (FAILED(device->GetId(&id))) continue;
            CoFree freeId{id};
            SoundDeviceInfo info;
            info.id = Utf8(id);
            Com<IPropertyStore> properties;
            if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, properties.Out()))) {
                PROPVARIANT name;
                PropVariantInit(&name);
                if (SUCCEEDED(properties->GetValue(kFriendlyName, &name)) && name.vt == VT_LPWSTR)
                    info.name = Utf8(name.pwszVal);
                PropVariantClear(&name);
            }
            if (info.name.empty()) info.name = info.id;
            lists[k].push_back(info);
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    microphones = lists[0];
    speakers = lists[1];
    // A machine that never had an endpoint stays one without sound.
    if (!microphones.empty() || !speakers.empty()) present = true;
    answered = true;
    changed.notify_all();
}

void WasapiSoundSystem::State::Work() {
    ComApartment apartment;
    Com<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(enumerator.Out())))) {
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
        changed.notify_all();
        return;
    }
    const bool registered = SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(this));
    HANDLE events[2] = {stop, wake};
    do {
        Refresh(enumerator.Get());
    } while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1);
    if (registered) enumerator->UnregisterEndpointNotificationCallback(this);
}

namespace {

// One open endpoint: its thread and the FIFO to the engine.
class Stream {
public:
    Stream(std::shared_ptr<WasapiSoundSystem::State> system, bool capture, const std::string& id)
        : system_(std::move(system)), capture_(capture), id_(id), fixed_(system_->fixedLevels.load()),
          fifo_(kFifoSamples), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          kick_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        thread_ = std::thread(&Stream::Run, this);
        std::unique_lock<std::mutex> lock(mutex_);
        settledChanged_.wait_for(lock, kStreamStartWait, [this] { return settled_; });
    }
    ~Stream() {
        SetEvent(stop_);
        if (thread_.joinable()) thread_.join();
        CloseHandle(stop_);
        CloseHandle(kick_);
    }
    SampleFifo& Fifo() { return fifo_; }
    bool Running() const { return running_.load(std::memory_order_relaxed); }
    bool Fixed() const { return fixed_; }
    WasapiSoundSystem::State& System() { return *system_; }
    // The media thread's burst in samples (its last wake).
    void SetBurst(size_t samples) { burst_.store(samples, std::memory_order_relaxed); }
    // What the endpoint delivers at once (its period), in 16 kHz samples.
    size_t Fragment() const { return fragment_.load(std::memory_order_relaxed); }
    // Playout: the media thread has written a burst; the stream's thread
    // hands it to the endpoint now. Never waits.
    void Kick() { SetEvent(kick_); }
    // Capture: the audio the endpoint lost, on the count of samples put
    // into the FIFO. Playout: the silence the endpoint played and the
    // samples dropped, on the count of samples taken from the FIFO (the
    // writer's count).
    StreamShifts& Shifts() { return shifts_; }

private:
    void Settle() {
        std::lock_guard<std::mutex> lock(mutex_);
        settled_ = true;
        settledChanged_.notify_all();
    }
    void Run();
    // Opens the endpoint and pumps it until it fails, the default moves or
    // the stream is closed. True when a running stream failed (its endpoint
    // went away: AUDCLNT_E_DEVICE_INVALIDATED, or broke).
    bool Session(IMMDeviceEnumerator* enumerator);
    // The frames moved, or -1 when the endpoint failed. A render endpoint
    // with room and nothing to write counts as 1: it is alive.
    int PumpCapture(IAudioCaptureClient* client);
    // `ticked`: at the endpoint's event; `kicked`: at the media thread's
    // signal that a burst is complete.
    int PumpRender(IAudioClient* audio, IAudioRenderClient* client, bool ticked, bool kicked);
    int PumpRenderFixed(IAudioRenderClient* client, UINT32 padding);
    // One 16 kHz block converted to the endpoint's rate, onto pending_.
    void Append(const int16_t block[kBlockSamples]);
    // Captured 16 kHz samples into the FIFO.
    void Put(const int16_t* samples, size_t count);
    // Playout: `count` samples dropped from the FIFO.
    void Drop(size_t count) {
        fifo_.Skip(count);
        system_->skipped.fetch_add(count, std::memory_order_relaxed);
        shifts_.Add(-static_cast<int>(count), taken_);
        taken_ += count;
    }
    // Endpoint frames for a count of 16 kHz samples.
    UINT32 Frames(size_t samples) const {
        return static_cast<UINT32>(samples * static_cast<size_t>(layout_.rate) / kSampleRate);
    }

    std::shared_ptr<WasapiSoundSystem::State> system_;
    const bool capture_;
    const std::string id_;  // empty: the communications default
    const bool fixed_;      // the fixed levels of before
    SampleFifo fifo_;
    std::atomic<bool> running_{false};
    std::atomic<size_t> burst_{3 * kBlockSamples};
    std::atomic<size_t> fragment_{kBlockSamples};
    HANDLE stop_;
    HANDLE kick_;  // auto-reset: a burst was written
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable settledChanged_;
    bool settled_ = false;
    StreamShifts shifts_;
    // The stream's thread only:
    Layout layout_;
    std::unique_ptr<media::Resampler> resampler_;
    std::vector<int16_t> pending_;  // device-rate mono samples not yet written
    UINT32 bufferFrames_ = 0;
    UINT32 periodFrames_ = 0;
    bool priming_ = true;
    bool started_ = false;    // playout: has written audio of the engine's
    PlayoutLevels levels_;    // playout
    UINT32 left_ = 0;         // playout: the endpoint's queue after the last write
    bool delivered_ = false;  // capture: a packet came in this session
    // Capture: samples put into the FIFO; the endpoint's position the next
    // packet starts at when nothing is lost.
    uint64_t put_ = 0;
    uint64_t nextPosition_ = 0;
    bool positionKnown_ = false;
    // Playout: samples taken from the FIFO (played or dropped); when the
    // last write went to the endpoint, and its queue after it.
    uint64_t taken_ = 0;
    std::chrono::steady_clock::time_point wroteAt_;
    UINT32 queuedAtWrite_ = 0;
    bool wrote_ = false;
};

void Stream::Run() {
    // The endpoint's thread runs at the pace of the device: it joins the
    // Multimedia Class Scheduler for its lifetime ("Audio": below the media
    // thread's "Pro Audio", which produces what it plays) and leaves it when
    // the stream closes.
    platform::MmcssThread mmcss(L"Audio");
    ComApartment apartment;
    Com<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(enumerator.Out())))) {
        Settle();
        return;
    }
    do {
        // A stream that failed has the endpoints listed again, in case the
        // system's notification of the change is late or never comes.
        if (Session(enumerator.Get())) system_->Relist();
        running_ = false;
        Settle();
    } while (WaitForSingleObject(stop_, kRetryMs) == WAIT_TIMEOUT);
}

bool Stream::Session(IMMDeviceEnumerator* enumerator) {
    const unsigned generation = system_->defaultGeneration.load();
    Com<IMMDevice> device;
    HRESULT hr = id_.empty() ? enumerator->GetDefaultAudioEndpoint(capture_ ? eCapture : eRender, eCommunications,
                                                                    device.Out())
                             : enumerator->GetDevice(Wide(id_).c_str(), device.Out());
    if (FAILED(hr)) return false;
    Com<IAudioClient> audio;
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(audio.Out()))))
        return false;
    // 16 kHz mono 16-bit converted by the system where it can; otherwise
    // the mix format, converted here.
    WAVEFORMATEX wanted = {};
    wanted.wFormatTag = WAVE_FORMAT_PCM;
    wanted.nChannels = 1;
    wanted.nSamplesPerSec = kSampleRate;
    wanted.wBitsPerSample = 16;
    wanted.nBlockAlign = 2;
    wanted.nAvgBytesPerSec = kSampleRate * 2;
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    const REFERENCE_TIME buffer = fixed_ ? kFixedBufferHns : kBufferHns;
    hr = audio->Initialize(AUDCLNT_SHAREMODE_SHARED,
                           flags | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY, buffer,
                           0, &wanted, nullptr);
    layout_ = Layout();  // what was asked for
    if (FAILED(hr)) {
        WAVEFORMATEX* mix = nullptr;
        if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(audio.Out()))) ||
            FAILED(audio->GetMixFormat(&mix)))
            return false;
        CoFree freeMix{mix};
        layout_ = LayoutOf(mix);
        if (!Supported(layout_) || FAILED(audio->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, buffer, 0, mix, nullptr)))
            return false;
    }
    resampler_.reset();
    if (layout_.rate != kSampleRate) {
        resampler_.reset(capture_ ? new media::Resampler(layout_.rate, kSampleRate)
                                  : new media::Resampler(kSampleRate, layout_.rate));
        if (!resampler_->IsValid()) return false;
    }
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    struct CloseEvent {
        HANDLE h;
        ~CloseEvent() { CloseHandle(h); }
    } closeReady{ready};
    if (FAILED(audio->SetEventHandle(ready)) || FAILED(audio->GetBufferSize(&bufferFrames_))) return false;
    // The endpoint's period: what capture delivers at once, and how often
    // the endpoint takes what playout queued.
    REFERENCE_TIME period = 0, shortest = 0;
    if (FAILED(audio->GetDevicePeriod(&period, &shortest)) || period <= 0) period = 10 * 10000;
    const size_t periodSamples = static_cast<size_t>(period) * kSampleRate / 10000000;
    fragment_.store(std::max<size_t>(periodSamples, 1), std::memory_order_relaxed);
    periodFrames_ = std::max<UINT32>(Frames(periodSamples), 1);
    Com<IAudioCaptureClient> captureClient;
    Com<IAudioRenderClient> renderClient;
    if (capture_) {
        hr = audio->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(captureClient.Out()));
        delivered_ = false;
        positionKnown_ = false;
    } else {
        hr = audio->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(renderClient.Out()));
        pending_.clear();
        priming_ = true;
        started_ = false;
        wrote_ = false;
        levels_.Restart();
        // Silence first, so that the endpoint runs and asks for more at its
        // pace: with the fixed levels a full buffer, otherwise the margin.
        const UINT32 quiet = fixed_ ? bufferFrames_ : std::min(bufferFrames_, Frames(kMarginSamples));
        BYTE* data = nullptr;
        if (SUCCEEDED(hr) && SUCCEEDED(renderClient->GetBuffer(quiet, &data)))
            renderClient->ReleaseBuffer(quiet, AUDCLNT_BUFFERFLAGS_SILENT);
        left_ = quiet;
    }
    if (FAILED(hr) || FAILED(audio->Start())) return false;
    running_ = true;
    Settle();
    // Render also wakes on the media thread's signal that a burst is there.
    HANDLE events[3] = {stop_, ready, kick_};
    bool failed = false;
    DWORD lastMoved = GetTickCount();
    for (;;) {
        const DWORD w = WaitForMultipleObjects(capture_ ? 2 : 3, events, FALSE, 200);
        if (w == WAIT_OBJECT_0) break;
        if (id_.empty() && system_->defaultGeneration.load() != generation) break;  // to the new default
        const int moved = capture_ ? PumpCapture(captureClient.Get())
                                   : PumpRender(audio.Get(), renderClient.Get(), w == WAIT_OBJECT_0 + 1,
                                                w == WAIT_OBJECT_0 + 2);
        const DWORD now = GetTickCount();
        if (moved > 0) lastMoved = now;
        // The endpoint is gone (AUDCLNT_E_DEVICE_INVALIDATED), broken or
        // stalled: try again later.
        if (moved < 0 || now - lastMoved > kStallMs) {
            failed = true;
            break;
        }
    }
    running_ = false;
    audio->Stop();
    return failed;
}

int Stream::PumpCapture(IAudioCaptureClient* client) {
    UINT32 frames = 0;
    if (FAILED(client->GetNextPacketSize(&frames))) return -1;
    std::vector<int16_t> mono, out;
    int moved = 0;
    while (frames > 0) {
        BYTE* data = nullptr;
        DWORD flags = 0;
        UINT64 position = 0;
        if (FAILED(client->GetBuffer(&data, &frames, &flags, &position, nullptr))) return -1;
        // The endpoint lost captured audio (it was not read in time); the
        // first packet of a stream may carry the flag for its start. Its
        // position tells how much: the capture moves back by that much
        // against the speaker (under half a second; more is no overrun).
        if ((flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) && delivered_) {
            system_->underflows.fetch_add(1, std::memory_order_relaxed);
            if (positionKnown_ && position > nextPosition_ && position - nextPosition_ < static_cast<UINT64>(layout_.rate) / 2)
                shifts_.Add(-static_cast<int>((position - nextPosition_) * kSampleRate / layout_.rate), put_);
        }
        nextPosition_ = position + frames;
        positionKnown_ = true;
        delivered_ = true;
        mono.assign(frames, 0);
        const int frameBytes = layout_.channels * layout_.bits / 8;
        if (!(flags & AUDCLNT_BUFFERFLAGS_SILENT))
            for (UINT32 i = 0; i < frames; ++i) mono[i] = MonoOf(data + i * frameBytes, layout_);
        if (FAILED(client->ReleaseBuffer(frames))) return -1;
        moved += static_cast<int>(frames);
        if (resampler_) {
            out.resize(mono.size() * kSampleRate / layout_.rate + 16);
            const int n = resampler_->Process(mono.data(), static_cast<int>(mono.size()), out.data(),
                                              static_cast<int>(out.size()));
            if (n > 0) Put(out.data(), static_cast<size_t>(n));
        } else {
            Put(mono.data(), mono.size());
        }
        if (FAILED(client->GetNextPacketSize(&frames))) return -1;
    }
    return moved;
}

void Stream::Put(const int16_t* samples, size_t count) {
    const size_t put = fifo_.Write(samples, count);
    put_ += put;
    // A full FIFO (a reader long gone) loses the rest.
    if (put < count) shifts_.Add(-static_cast<int>(count - put), put_);
}

void Stream::Append(const int16_t block[kBlockSamples]) {
    if (resampler_) {
        const size_t at = pending_.size();
        pending_.resize(at + kBlockSamples * static_cast<size_t>(layout_.rate) / kSampleRate + 16);
        const int n =
            resampler_->Process(block, kBlockSamples, pending_.data() + at, static_cast<int>(pending_.size() - at));
        pending_.resize(at + static_cast<size_t>(std::max(n, 0)));
    } else {
        pending_.insert(pending_.end(), block, block + kBlockSamples);
    }
}

// Hands the endpoint what the media thread has written: on its signal after
// each burst, so that the burst is queued for playing at once, and on the
// endpoint's events (what did not fit before). The endpoint's queue is kept
// to a burst, the margin and a period at most; a device slower than the
// engine's clock fills the FIFO instead, where PlayoutExcess bounds it;
// what the queue always holds beyond a burst, the margin and a period over
// a window of wakes is dropped (PlayoutLevels). Before its first audio the
// stream keeps a margin of silence queued, so that the first burst joins a
// stream that already runs; after the endpoint ran out, a margin of
// silence goes ahead of the audio again.
int Stream::PumpRender(IAudioClient* audio, IAudioRenderClient* client, bool ticked, bool kicked) {
    UINT32 padding = 0;
    if (FAILED(audio->GetCurrentPadding(&padding))) return -1;
    const auto now = std::chrono::steady_clock::now();
    WasapiSoundSystem::State& st = *system_;
    // At the endpoint's event: it ran out when its queue after our last
    // write was less than the period it has taken since.
    const bool ranOut = ticked && padding == 0 && left_ < periodFrames_;
    if (ranOut && started_ && !priming_) {
        st.underflows.fetch_add(1, std::memory_order_relaxed);
        priming_ = !fixed_;
    }
    if (fixed_) return PumpRenderFixed(client, padding);
    const size_t burst = burst_.load(std::memory_order_relaxed);
    if (const size_t drop = PlayoutExcess(fifo_.Size(), burst, kMarginSamples)) Drop(drop);
    if (kicked && started_ && !priming_) {
        // A burst has come: a standing queue beyond it, the margin and the
        // endpoint's period is dropped from the FIFO.
        const size_t queued = fifo_.Size() + static_cast<size_t>(padding) * kSampleRate / layout_.rate;
        const size_t drop = std::min(fifo_.Size(), levels_.Burst(queued, burst, kMarginSamples + Fragment()));
        if (drop > 0) Drop(drop);
    }
    const bool haveAudio = !pending_.empty() || fifo_.Size() >= static_cast<size_t>(kBlockSamples);
    const UINT32 margin = Frames(kMarginSamples);
    const UINT32 most = std::min(bufferFrames_, Frames(burst + kMarginSamples) + periodFrames_);
    const UINT32 room = most > padding ? most - padding : 0;
    UINT32 quiet = 0;  // silence ahead of the audio
    bool again = false;
    if (!started_) {
        if (haveAudio) {
            // The first audio follows the silence already playing.
            started_ = true;
            priming_ = false;
        } else if (padding < margin) {
            quiet = margin - padding;
        }
    } else if (priming_ && haveAudio) {
        quiet = margin;
        priming_ = false;
        levels_.Restart();
        again = true;
    }
    quiet = std::min(quiet, room);
    if (again) {
        // The audio goes on behind the margin and the silence the endpoint
        // played since it ran out: what it took since the last write beyond
        // the queue that write left (to within the endpoint's period).
        double silence = 0;
        if (wrote_) {
            const double took = std::chrono::duration<double>(now - wroteAt_).count() * layout_.rate;
            silence = std::max(0.0, took - (static_cast<double>(queuedAtWrite_) - padding));
        }
        const double samples = (quiet + silence) * kSampleRate / layout_.rate;
        if (samples < kSampleRate / 2) shifts_.Add(static_cast<int>(samples + 0.5), taken_);
    }
    int16_t block[kBlockSamples];
    while (pending_.size() < room - quiet && fifo_.Size() >= static_cast<size_t>(kBlockSamples)) {
        fifo_.Read(block, kBlockSamples);
        taken_ += kBlockSamples;
        Append(block);
    }
    const UINT32 sound = std::min<UINT32>(room - quiet, static_cast<UINT32>(pending_.size()));
    const UINT32 total = quiet + sound;
    left_ = padding;
    if (total == 0) return padding < most ? 1 : 0;
    BYTE* data = nullptr;
    if (FAILED(client->GetBuffer(total, &data))) return -1;
    const int frameBytes = layout_.channels * layout_.bits / 8;
    std::memset(data, 0, static_cast<size_t>(quiet) * frameBytes);  // zero is silence in every layout
    for (UINT32 i = 0; i < sound; ++i) WriteFrame(data + (quiet + i) * frameBytes, layout_, pending_[i]);
    pending_.erase(pending_.begin(), pending_.begin() + sound);
    if (FAILED(client->ReleaseBuffer(total, 0))) return -1;
    left_ = padding + total;
    wroteAt_ = now;
    queuedAtWrite_ = left_;
    wrote_ = true;
    return static_cast<int>(total);
}

// The fixed levels: the buffer kept full, from the queue (silence while
// priming and where it runs dry, priming again after that).
int Stream::PumpRenderFixed(IAudioRenderClient* client, UINT32 padding) {
    const UINT32 room = bufferFrames_ > padding ? bufferFrames_ - padding : 0;
    left_ = padding;
    if (room == 0) return 0;
    WasapiSoundSystem::State& st = *system_;
    int16_t block[kBlockSamples];
    while (pending_.size() < room) {
        std::fill(block, block + kBlockSamples, int16_t(0));
        if (priming_ && fifo_.Size() >= kPlayoutStart) priming_ = false;
        if (!priming_) {
            started_ = true;
            const size_t held = fifo_.Size();
            if (held > kPlayoutMost) Drop(held - kPlayoutStart);
            const size_t got = fifo_.Read(block, kBlockSamples);
            taken_ += got;
            if (got < static_cast<size_t>(kBlockSamples)) {
                priming_ = true;
                st.playoutDry.fetch_add(1, std::memory_order_relaxed);
                shifts_.Add(static_cast<int>(kBlockSamples - got), taken_);
            }
        } else if (started_) {
            shifts_.Add(kBlockSamples, taken_);  // silence while it primes again
        }
        Append(block);
    }
    BYTE* data = nullptr;
    if (FAILED(client->GetBuffer(room, &data))) return -1;
    const int frameBytes = layout_.channels * layout_.bits / 8;
    for (UINT32 i = 0; i < room; ++i) WriteFrame(data + i * frameBytes, layout_, pending_[i]);
    pending_.erase(pending_.begin(), pending_.begin() + room);
    if (FAILED(client->ReleaseBuffer(room, 0))) return -1;
    left_ = padding + room;
    return static_cast<int>(room);
}

class WasapiMicrophone : public RecordingDevice {
public:
    explicit WasapiMicrophone(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
    bool Usable() const override { return stream_->Running(); }
    void Wake(unsigned int blocks) override {
        Stream& s = *stream_;
        if (s.Fixed() || !s.Running()) return;
        const size_t fragment = std::max<size_t>(s.Fragment(), kBlockSamples);
        if (const size_t drop = levels_.Wake(s.Fifo().Size(), blocks * kBlockSamples, kMarginSamples, fragment))
            Drop(drop);
    }
    void Read(int16_t block[kBlockSamples]) override {
        Stream& s = *stream_;
        SampleFifo& fifo = s.Fifo();
        size_t got, padded, after;
        bool flowing;
        if (s.Fixed()) {
            const size_t held = fifo.Size();
            if (held > kCaptureMost) Drop(held - kBurstSamples);
            got = fifo.Read(block, kBlockSamples);
            std::fill(block + got, block + kBlockSamples, int16_t(0));
            read_ += got;
            padded = after = kBlockSamples - got;
            // Short reads count once a whole block has come.
            if (got == kBlockSamples) fixedFlowing_ = true;
            flowing = fixedFlowing_;
        } else {
            got = levels_.Read(fifo, block);
            padded = levels_.Padded();
            after = levels_.PaddedAfter();
            read_ += kBlockSamples - padded;
            flowing = levels_.Flowing();
        }
        // Silence ahead of the block's audio makes this block later, that
        // after it (a short read) the blocks after it.
        shift_ += shiftNext_;
        shiftNext_ = 0;
        if (flowing && s.Running()) {
            shift_ += static_cast<int>(padded - after);
            shiftNext_ = static_cast<int>(after);
            if (got < kBlockSamples) s.System().shortReads.fetch_add(1, std::memory_order_relaxed);
        }
    }
    int TakeShift() override {
        const int shift = shift_ + stream_->Shifts().TakeReached(read_);
        shift_ = 0;
        return shift;
    }

private:
    void Drop(size_t count) {
        stream_->Fifo().Skip(count);
        stream_->System().skipped.fetch_add(count, std::memory_order_relaxed);
        read_ += count;
        shift_ -= static_cast<int>(count);
    }
    std::unique_ptr<Stream> stream_;
    CaptureLevels levels_;
    bool fixedFlowing_ = false;
    uint64_t read_ = 0;  // samples taken from the FIFO (read or dropped)
    int shift_ = 0;      // padded less dropped since TakeShift
    int shiftNext_ = 0;  // a short read's padding, taken with the next block
};

class WasapiSpeaker : public PlayoutDevice {
public:
    explicit WasapiSpeaker(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
    bool Usable() const override { return stream_->Running(); }
    void Wake(unsigned int blocks) override {
        stream_->SetBurst(blocks * kBlockSamples);
        writes_.Wake(blocks);
    }
    void Write(const int16_t block[kBlockSamples]) override {
        Stream& s = *stream_;
        // Nothing is queued for a device that is away: it would play late.
        if (!s.Running()) return;
        s.Fifo().Write(block, kBlockSamples);
        written_ += kBlockSamples;
        // The burst goes to the endpoint as soon as it is complete.
        if (!s.Fixed() && writes_.Written()) s.Kick();
    }
    int TakeShifts(PlayoutShift* out, int most) override { return stream_->Shifts().Take(out, most, written_); }

private:
    std::unique_ptr<Stream> stream_;
    WakeWrites writes_;
    uint64_t written_ = 0;  // samples put into the FIFO
};

}  // namespace

WasapiSoundSystem::WasapiSoundSystem() : state_(std::make_shared<State>()) {
    State& st = *state_;
    st.worker = std::thread(&State::Work, state_.get());
    std::unique_lock<std::mutex> lock(st.mutex);
    st.changed.wait_for(lock, kFirstListWait, [&] { return st.answered; });
}

// Never run for the process's instance (see SoundSystem::Instance).
WasapiSoundSystem::~WasapiSoundSystem() {
    SetEvent(state_->stop);
    if (state_->worker.joinable()) state_->worker.join();
}

bool WasapiSoundSystem::Present() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->present;
}

bool WasapiSoundSystem::Connected() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return !state_->microphones.empty() || !state_->speakers.empty();
}

std::vector<SoundDeviceInfo> WasapiSoundSystem::Microphones() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->microphones;
}

std::vector<SoundDeviceInfo> WasapiSoundSystem::Speakers() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->speakers;
}

SoundStreamCounts WasapiSoundSystem::Counts() {
    SoundStreamCounts c;
    c.underflows = state_->underflows.load();
    c.shortReads = state_->shortReads.load();
    c.playoutDry = state_->playoutDry.load();
    c.skippedSamples = state_->skipped.load();
    return c;
}

void WasapiSoundSystem::SetFixedLevels(bool fixed) { state_->fixedLevels.store(fixed); }

std::unique_ptr<RecordingDevice> WasapiSoundSystem::OpenMicrophone(const std::string& id) {
    return std::unique_ptr<RecordingDevice>(
        new WasapiMicrophone(std::unique_ptr<Stream>(new Stream(state_, true, id))));
}

std::unique_ptr<PlayoutDevice> WasapiSoundSystem::OpenSpeaker(const std::string& id) {
    return std::unique_ptr<PlayoutDevice>(new WasapiSpeaker(std::unique_ptr<Stream>(new Stream(state_, false, id))));
}

}  // namespace voe
