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
#include "media/Resampler.h"

namespace voe {

namespace {

const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
constexpr REFERENCE_TIME kBufferHns = 30 * 10000;  // 30 ms
constexpr DWORD kRetryMs = 500;
constexpr size_t kFifoSamples = kSampleRate / 2;
// As for PulseAudio: the media thread hands over bursts of up to 60 ms.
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
        : system_(std::move(system)), capture_(capture), id_(id), fifo_(kFifoSamples),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread(&Stream::Run, this);
        std::unique_lock<std::mutex> lock(mutex_);
        settledChanged_.wait_for(lock, kStreamStartWait, [this] { return settled_; });
    }
    ~Stream() {
        SetEvent(stop_);
        if (thread_.joinable()) thread_.join();
        CloseHandle(stop_);
    }
    SampleFifo& Fifo() { return fifo_; }
    bool Running() const { return running_.load(std::memory_order_relaxed); }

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
    // The frames moved, or -1 when the endpoint failed.
    int PumpCapture(IAudioCaptureClient* client);
    int PumpRender(IAudioClient* audio, IAudioRenderClient* client);

    std::shared_ptr<WasapiSoundSystem::State> system_;
    const bool capture_;
    const std::string id_;  // empty: the communications default
    SampleFifo fifo_;
    std::atomic<bool> running_{false};
    HANDLE stop_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable settledChanged_;
    bool settled_ = false;
    // The stream's thread only:
    Layout layout_;
    std::unique_ptr<media::Resampler> resampler_;
    std::vector<int16_t> pending_;  // device-rate mono samples not yet written
    bool priming_ = true;
    UINT32 bufferFrames_ = 0;
};

void Stream::Run() {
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
    hr = audio->Initialize(AUDCLNT_SHAREMODE_SHARED,
                           flags | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                           kBufferHns, 0, &wanted, nullptr);
    layout_ = Layout();  // what was asked for
    if (FAILED(hr)) {
        WAVEFORMATEX* mix = nullptr;
        if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(audio.Out()))) ||
            FAILED(audio->GetMixFormat(&mix)))
            return false;
        CoFree freeMix{mix};
        layout_ = LayoutOf(mix);
        if (!Supported(layout_) || FAILED(audio->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferHns, 0, mix, nullptr)))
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
    Com<IAudioCaptureClient> captureClient;
    Com<IAudioRenderClient> renderClient;
    if (capture_) {
        hr = audio->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(captureClient.Out()));
    } else {
        hr = audio->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(renderClient.Out()));
        pending_.clear();
        priming_ = true;
        // Silence first, so that the endpoint asks for more at its pace.
        BYTE* data = nullptr;
        if (SUCCEEDED(hr) && SUCCEEDED(renderClient->GetBuffer(bufferFrames_, &data)))
            renderClient->ReleaseBuffer(bufferFrames_, AUDCLNT_BUFFERFLAGS_SILENT);
    }
    if (FAILED(hr) || FAILED(audio->Start())) return false;
    running_ = true;
    Settle();
    HANDLE events[2] = {stop_, ready};
    bool failed = false;
    DWORD lastMoved = GetTickCount();
    for (;;) {
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, 200);
        if (w == WAIT_OBJECT_0) break;
        if (id_.empty() && system_->defaultGeneration.load() != generation) break;  // to the new default
        const int moved = capture_ ? PumpCapture(captureClient.Get()) : PumpRender(audio.Get(), renderClient.Get());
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
        if (FAILED(client->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) return -1;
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
            if (n > 0) fifo_.Write(out.data(), static_cast<size_t>(n));
        } else {
            fifo_.Write(mono.data(), mono.size());
        }
        if (FAILED(client->GetNextPacketSize(&frames))) return -1;
    }
    return moved;
}

int Stream::PumpRender(IAudioClient* audio, IAudioRenderClient* client) {
    UINT32 padding = 0;
    if (FAILED(audio->GetCurrentPadding(&padding))) return -1;
    const UINT32 room = bufferFrames_ > padding ? bufferFrames_ - padding : 0;
    if (room == 0) return 0;
    // Device-rate samples for the room: 10 ms blocks from the queue (silence
    // while priming and where it runs dry, priming again after that).
    int16_t block[kBlockSamples];
    std::vector<int16_t> converted;
    while (pending_.size() < room) {
        std::fill(block, block + kBlockSamples, int16_t(0));
        if (priming_ && fifo_.Size() >= kPlayoutStart) priming_ = false;
        if (!priming_) {
            const size_t held = fifo_.Size();
            if (held > kPlayoutMost) fifo_.Skip(held - kPlayoutStart);
            if (fifo_.Read(block, kBlockSamples) < static_cast<size_t>(kBlockSamples)) priming_ = true;
        }
        if (resampler_) {
            converted.resize(kBlockSamples * static_cast<size_t>(layout_.rate) / kSampleRate + 16);
            const int n = resampler_->Process(block, kBlockSamples, converted.data(), static_cast<int>(converted.size()));
            if (n > 0) pending_.insert(pending_.end(), converted.begin(), converted.begin() + n);
        } else {
            pending_.insert(pending_.end(), block, block + kBlockSamples);
        }
    }
    BYTE* data = nullptr;
    if (FAILED(client->GetBuffer(room, &data))) return -1;
    const int frameBytes = layout_.channels * layout_.bits / 8;
    for (UINT32 i = 0; i < room; ++i) WriteFrame(data + i * frameBytes, layout_, pending_[i]);
    pending_.erase(pending_.begin(), pending_.begin() + room);
    return SUCCEEDED(client->ReleaseBuffer(room, 0)) ? static_cast<int>(room) : -1;
}

class WasapiMicrophone : public RecordingDevice {
public:
    explicit WasapiMicrophone(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
    bool Usable() const override { return stream_->Running(); }
    void Read(int16_t block[kBlockSamples]) override {
        SampleFifo& fifo = stream_->Fifo();
        const size_t held = fifo.Size();
        if (held > kCaptureMost) fifo.Skip(held - kBurstSamples);
        const size_t got = fifo.Read(block, kBlockSamples);
        std::fill(block + got, block + kBlockSamples, int16_t(0));
    }

private:
    std::unique_ptr<Stream> stream_;
};

class WasapiSpeaker : public PlayoutDevice {
public:
    explicit WasapiSpeaker(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
    bool Usable() const override { return stream_->Running(); }
    void Write(const int16_t block[kBlockSamples]) override {
        if (stream_->Running()) stream_->Fifo().Write(block, kBlockSamples);
    }

private:
    std::unique_ptr<Stream> stream_;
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

std::unique_ptr<RecordingDevice> WasapiSoundSystem::OpenMicrophone(const std::string& id) {
    return std::unique_ptr<RecordingDevice>(
        new WasapiMicrophone(std::unique_ptr<Stream>(new Stream(state_, true, id))));
}

std::unique_ptr<PlayoutDevice> WasapiSoundSystem::OpenSpeaker(const std::string& id) {
    return std::unique_ptr<PlayoutDevice>(new WasapiSpeaker(std::unique_ptr<Stream>(new Stream(state_, false, id))));
}

}  // namespace voe
