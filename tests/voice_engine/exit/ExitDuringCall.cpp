// A host that ends the process while engines run: two engines in a call
// (speech one way, comfort noise the other), then exit() from main with both
// engines alive, or with a handler registered by atexit that terminates
// them. The media threads still run while static objects are destroyed; the
// process must end with the given code, without a sanitizer report and
// without hanging (ctest's timeout catches a hang).
//
// Usage: voice_engine_exit_test CLOCK HOW
//   CLOCK  real | fast | held (fast, held by the host when it exits)
//   HOW    exit   | atexit (Terminate of both engines from an atexit handler)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/SleepMs.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace {

constexpr int kExitCode = 0;

// Hands every packet of one engine to a channel of the other.
class Link : public webrtc::Transport {
public:
    Link(webrtc::VoENetwork* to, int channel) : to_(to), channel_(channel) {}
    int SendPacket(int, const void* data, int len) override {
        to_->ReceivedRTPPacket(channel_, data, static_cast<unsigned int>(len));
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }

private:
    webrtc::VoENetwork* to_;
    int channel_;
};

struct End {
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    webrtc::VoENetwork* network = webrtc::VoENetwork::GetInterface(engine);
    webrtc::VoECodec* codec = webrtc::VoECodec::GetInterface(engine);
    webrtc::VoEHardware* hardware = webrtc::VoEHardware::GetInterface(engine);
    int channel = -1;
};

// Heap objects the process never frees: they must stay valid while the
// media threads run into the exit.
End* g_ends[2];

void TerminateEngines() {
    for (End* e : g_ends)
        if (e != nullptr) e->base->Terminate();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s real|fast|held exit|atexit\n", argv[0]);
        return 2;
    }
    const bool held = std::strcmp(argv[1], "held") == 0;
    const bool fast = held || std::strcmp(argv[1], "fast") == 0;
    const bool viaAtexit = std::strcmp(argv[2], "atexit") == 0;
    // Registered before anything of the engine is built, as a host would.
    if (viaAtexit) std::atexit(TerminateEngines);

    webrtc::VoEHost::SetClockMode(fast ? webrtc::kClockFast : webrtc::kClockRealTime);
    const int tone = webrtc::VoEHost::AddToneMicrophone(440, 8000);
    const int silence = webrtc::VoEHost::AddSilenceMicrophone();
    const int speaker = webrtc::VoEHost::AddNullSpeaker();

    End* a = new End;
    End* b = new End;
    g_ends[0] = a;
    g_ends[1] = b;
    for (End* e : g_ends) {
        if (e->base->Init() != 0) return 3;
        e->channel = e->base->CreateChannel();
        if (e->channel < 0) return 3;
        e->hardware->SetPlayoutDevice(speaker);
    }
    a->hardware->SetRecordingDevice(tone);
    b->hardware->SetRecordingDevice(silence);
    // B is silent: with voice activity detection its frames are silence
    // descriptors, and A plays comfort noise from them.
    b->codec->SetVADStatus(b->channel, true);
    Link* toB = new Link(b->network, b->channel);
    Link* toA = new Link(a->network, a->channel);
    a->network->RegisterExternalTransport(a->channel, *toB);
    b->network->RegisterExternalTransport(b->channel, *toA);
    for (End* e : g_ends) {
        e->base->StartPlayout(e->channel);
        e->base->StartSend(e->channel);
    }

    // Let the call run, then leave in the middle of it.
    const unsigned int ticks = fast ? 300 : 15;
    for (int i = 0; i < 20000 && webrtc::VoEHost::GetClockTicks() < ticks; ++i) SleepMs(1);
    if (webrtc::VoEHost::GetClockTicks() < ticks) return 4;
    if (held) webrtc::VoEHost::HoldFastClock(true);
    std::exit(kExitCode);
}
