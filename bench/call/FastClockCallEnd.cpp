// One call end as voicecall runs it (Opus 16 kHz at the given rate, the
// given speech file looped as the microphone, the received audio written to
// a WAV file, processing on or off), but on the fast clock: ticks back to
// back, the engine's own packets looped into its channel so that it encodes
// and decodes like one end of a call. Prints the process's CPU time per
// second of call, the floor that the real-time figures are compared with.
//
//   callend_fast SPEECH.wav SECONDS on|off BITRATE [RECORD.wav]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: callend_fast SPEECH.wav SECONDS on|off BITRATE [RECORD.wav]\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const bool processing = std::strcmp(argv[3], "on") == 0;
    const int rate = std::atoi(argv[4]);
    using webrtc::VoEHost;
    VoEHost::ClearDevices();
    VoEHost::SetClockMode(webrtc::kClockFast);
    const int mic = VoEHost::AddWavFileMicrophone(argv[1], true);
    const int speaker = argc > 5 ? VoEHost::AddWavFileSpeaker(argv[5]) : VoEHost::AddNullSpeaker();
    if (mic < 0 || speaker < 0) {
        std::fprintf(stderr, "callend_fast: cannot open the devices\n");
        return 1;
    }
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    auto* base = webrtc::VoEBase::GetInterface(engine);
    auto* codec = webrtc::VoECodec::GetInterface(engine);
    auto* network = webrtc::VoENetwork::GetInterface(engine);
    auto* apm = webrtc::VoEAudioProcessing::GetInterface(engine);
    auto* hardware = webrtc::VoEHardware::GetInterface(engine);
    // Held until the call is set up, so that the count starts with it.
    VoEHost::HoldFastClock(true);
    base->Init();
    hardware->SetRecordingDevice(mic);
    hardware->SetPlayoutDevice(speaker);
    apm->SetEcStatus(processing);
    apm->SetNsStatus(processing);
    apm->SetAgcStatus(processing);
    const int ch = base->CreateChannel();
    webrtc::CodecInst c;
    std::memset(&c, 0, sizeof c);
    for (int i = 0; i < codec->NumOfCodecs(); ++i)
        if (codec->GetCodec(i, c) == 0 && c.pltype == 103) break;
    c.rate = rate;
    if (c.pltype != 103 || codec->SetSendCodec(ch, c) != 0) {
        std::fprintf(stderr, "callend_fast: no Opus in this build\n");
        return 1;
    }
    Loopback loop;
    loop.network = network;
    network->RegisterExternalTransport(ch, loop);
    base->StartPlayout(ch);
    base->StartSend(ch);
    // Exactly `ticks` ticks, stepped on the held clock: the count (and an
    // instruction count under callgrind) covers the call and nothing else.
    const unsigned int ticks = static_cast<unsigned int>(seconds * 100);
    const unsigned int start = VoEHost::GetClockTicks();
    const double cpu0 = ProcessCpuSeconds();
    VoEHost::StepFastClock(ticks);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const unsigned int ran = VoEHost::GetClockTicks() - start;
    base->StopSend(ch);
    base->DeleteChannel(ch);
    VoEHost::HoldFastClock(false);
    base->Terminate();
    hardware->Release();
    apm->Release();
    network->Release();
    codec->Release();
    base->Release();
    webrtc::VoiceEngine::Delete(engine, true);
    std::printf("fast_cpu_pct %.3f call_seconds %.2f\n", 100.0 * cpu / (ran * 0.01), ran * 0.01);
    return 0;
}
