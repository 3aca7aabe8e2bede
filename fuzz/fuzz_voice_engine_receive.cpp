// Packets from the network through the voice engine's own receive path:
// the RTP header, the stream's validation, the jitter buffer, the decoders
// (Opus, PCMU, PCMA, comfort noise) and playout, on the fast clock. The
// input is a list of records, each a 16-bit big-endian length and that
// many bytes, handed over as exact-size copies (so that AddressSanitizer
// sees a read past the end); after each packet the clock runs one tick, so
// that what came is buffered, decoded and played out between packets.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace {

// Sent packets go nowhere: only the receive side is under test.
class NoTransport : public webrtc::Transport {
public:
    int SendPacket(int, const void*, int len) override { return len; }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
};

struct ReceivingEnd {
    webrtc::VoiceEngine* engine = nullptr;
    webrtc::VoENetwork* network = nullptr;
    int channel = -1;
};

// One engine for the process: silence in, a null speaker out (no sound
// server is asked), one channel playing out, the fast clock held so that
// the target decides when ticks run.
ReceivingEnd& End() {
    static ReceivingEnd* end = [] {
        using namespace webrtc;
        VoEHost::ClearDevices();
        const int mic = VoEHost::AddSilenceMicrophone();
        const int speaker = VoEHost::AddNullSpeaker();
        VoEHost::SetClockMode(kClockFast);
        ReceivingEnd* e = new ReceivingEnd;
        e->engine = VoiceEngine::Create();
        VoEBase* base = VoEBase::GetInterface(e->engine);
        VoEHardware* hardware = VoEHardware::GetInterface(e->engine);
        e->network = VoENetwork::GetInterface(e->engine);
        static NoTransport transport;
        if (e->engine == nullptr || hardware->SetRecordingDevice(mic) != 0 ||
            hardware->SetPlayoutDevice(speaker) != 0 || base->Init() != 0)
            abort();
        e->channel = base->CreateChannel();
        if (e->channel < 0 || e->network->RegisterExternalTransport(e->channel, transport) != 0 ||
            base->StartPlayout(e->channel) != 0)
            abort();
        VoEHost::HoldFastClock(true);
        return e;
    }();
    return *end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReceivingEnd& end = End();
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        std::unique_ptr<uint8_t[]> packet(new uint8_t[take > 0 ? take : 1]);
        if (take > 0) memcpy(packet.get(), data + at, take);
        at += take;
        end.network->ReceivedRTPPacket(end.channel, packet.get(), static_cast<unsigned int>(take));
        webrtc::VoEHost::StepFastClock(1);
    }
    return 0;
}
