// CPU time per second of call for one end: one engine that sends speech
// (Opus at 16 kHz, 30 ms frames) and receives it back (its own packets
// looped into its channel, so the same engine decodes, conceals, mixes and
// plays out), with echo cancellation, noise suppression and gain control
// on (and, for comparison, one real-time case with all of them off).
// Reported as the counter cpu_pct: percent of one core per second of call.
//
//   fast clock:  ticks back to back; CPU time of the process over the
//                ticks run, divided by the call time they stand for;
//   real time:   5 s of call paced by the wall clock; CPU time of the
//                process (CLOCK_PROCESS_CPUTIME_ID) divided by wall time,
//                which includes the engine's sleeping and waking.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "SpeechLikeSignal.h"
#include "platform/SleepMs.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace {

double ProcessCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

class Loopback : public webrtc::Transport {
public:
    webrtc::VoENetwork* network = nullptr;
    int SendPacket(int channel, const void* data, int len) override {
        network->ReceivedRTPPacket(channel, data, static_cast<unsigned int>(len));
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
};

// One end of a call, running from construction to destruction.
class CallEnd {
public:
    CallEnd(webrtc::ClockMode mode, bool vad, int rate, bool processing = true) {
        webrtc::VoEHost::ClearDevices();
        webrtc::VoEHost::SetClockMode(mode);
        const std::vector<int16_t> speech = voe::media::test::SpeechLikeSignal(5, 9000).Take(16000 * 10);
        webrtc::VoEHost::AddMemoryMicrophone(speech.data(), static_cast<int>(speech.size()), true);
        webrtc::VoEHost::AddNullSpeaker();
        engine_ = webrtc::VoiceEngine::Create();
        base_ = webrtc::VoEBase::GetInterface(engine_);
        codec_ = webrtc::VoECodec::GetInterface(engine_);
        network_ = webrtc::VoENetwork::GetInterface(engine_);
        processing_ = webrtc::VoEAudioProcessing::GetInterface(engine_);
        base_->Init();
        processing_->SetEcStatus(processing);
        processing_->SetNsStatus(processing);
        processing_->SetAgcStatus(processing);
        const int ch = base_->CreateChannel();
        webrtc::CodecInst c;
        std::memset(&c, 0, sizeof c);
        for (int i = 0; i < codec_->NumOfCodecs(); ++i)
            if (codec_->GetCodec(i, c) == 0 && c.pltype == 103) break;
        c.rate = rate;
        ok_ = c.pltype == 103 && codec_->SetSendCodec(ch, c) == 0;
        codec_->SetVADStatus(ch, vad);
        loop_.network = network_;
        network_->RegisterExternalTransport(ch, loop_);
        base_->StartPlayout(ch);
        base_->StartSend(ch);
    }
    ~CallEnd() {
        base_->Release();
        codec_->Release();
        network_->Release();
        processing_->Release();
        webrtc::VoiceEngine::Delete(engine_, true);
        webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
        webrtc::VoEHost::ClearDevices();
    }
    bool Ok() const { return ok_; }

private:
    webrtc::VoiceEngine* engine_;
    webrtc::VoEBase* base_;
    webrtc::VoECodec* codec_;
    webrtc::VoENetwork* network_;
    webrtc::VoEAudioProcessing* processing_;
    Loopback loop_;
    bool ok_ = false;
};

// args: VAD on (1) or off, Opus bit rate.
void BM_CallEndFastClock(benchmark::State& state) {
    CallEnd end(webrtc::kClockFast, state.range(0) != 0, static_cast<int>(state.range(1)));
    if (!end.Ok()) {
        state.SkipWithError("no Opus in this build");
        return;
    }
    constexpr unsigned int kTicks = 1000;  // 10 s of call per iteration
    double cpu = 0, call = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const unsigned int start = webrtc::VoEHost::GetClockTicks();
        while (webrtc::VoEHost::GetClockTicks() - start < kTicks) SleepMs(1);
        const unsigned int ran = webrtc::VoEHost::GetClockTicks() - start;
        cpu += ProcessCpuSeconds() - cpu0;
        call += ran * 0.01;
    }
    state.counters["cpu_pct"] = 100.0 * cpu / call;
}
BENCHMARK(BM_CallEndFastClock)->Args({0, 15000})->Args({1, 15000})->Args({0, 32000})->Unit(benchmark::kMillisecond)
    ->Iterations(3)->UseRealTime();

// args: VAD, Opus bit rate, audio processing on (1) or off: without it the
// figure is the codecs' and the engine's share alone.
void BM_CallEndRealTime(benchmark::State& state) {
    CallEnd end(webrtc::kClockRealTime, state.range(0) != 0, static_cast<int>(state.range(1)), state.range(2) != 0);
    if (!end.Ok()) {
        state.SkipWithError("no Opus in this build");
        return;
    }
    SleepMs(200);  // past start-up
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        SleepMs(5000);
        cpu += ProcessCpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_CallEndRealTime)->Args({0, 15000, 1})->Args({1, 15000, 1})->Args({0, 15000, 0})->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseRealTime();

// The engine's own share: an initialised engine with no channel and no
// processing wakes every 30 ms and runs its three ticks, each capturing
// and playing out a block of silence.
void BM_IdleEngineRealTime(benchmark::State& state) {
    webrtc::VoEHost::ClearDevices();
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    base->Init();
    SleepMs(200);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        SleepMs(5000);
        cpu += ProcessCpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    base->Release();
    webrtc::VoiceEngine::Delete(engine, true);
}
BENCHMARK(BM_IdleEngineRealTime)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
