// Reaches the installed library through its exports and the voice engine
// through its host API, both brought in by the one target rtvoice::rtvoice.
#include <rtvoice/IVoiceEngine.h>
#include <webrtc/voe_host.h>

#include <cstdio>

namespace {

class DiscardTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int, const void*, int, unsigned short) override { return 0; }
};

}  // namespace

int main()
{
    DiscardTransport transport;
    IVoiceEngine* engine = nullptr;
    const int uses = CreateIVoiceEngine(&transport, &engine);
    if (uses != 1 || engine == nullptr) {
        std::printf("CreateIVoiceEngine gave %d, expected 1 and the facade\n", uses);
        return 1;
    }
    const int reserved = engine->Reserved14();
    DestroyIVoiceEngine(engine);
    if (reserved != 1) {
        std::printf("Reserved14 gave %d, expected 1\n", reserved);
        return 1;
    }
    webrtc::VoEHost::SetClockMode(webrtc::kClockFast);
    if (webrtc::VoEHost::GetClockMode() != webrtc::kClockFast) {
        std::printf("the voice engine's clock mode did not stick\n");
        return 1;
    }
    std::printf("consumer: engine created and given back, clock mode set\n");
    return 0;
}
