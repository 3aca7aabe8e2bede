// A call end whose packets come straight back to itself: what the Wine
// device checks run, so that the microphone's signal is played out by the
// speaker under test. PCMU, so that the codec adds no delay of its own.
#ifndef VOICE_ENGINE_TESTS_LOOPBACKCALL_H
#define VOICE_ENGINE_TESTS_LOOPBACKCALL_H

#include <atomic>

#include "webrtc/voice_engine.h"

namespace winetest {

class Loopback : public webrtc::Transport {
public:
    webrtc::VoENetwork* network = nullptr;
    int channel = -1;
    std::atomic<int> sent{0};
    int SendPacket(int, const void* data, int len) override {
        ++sent;
        network->ReceivedRTPPacket(channel, data, static_cast<unsigned int>(len));
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
};

// Inits the engine and starts one looped-back PCMU channel on `loop`.
inline void StartLoopbackCall(webrtc::VoEBase* base, webrtc::VoECodec* codec, webrtc::VoENetwork* net,
                              Loopback& loop) {
    base->Init();
    loop.network = net;
    loop.channel = base->CreateChannel();
    webrtc::CodecInst pcmu;
    for (int i = 0; i < codec->NumOfCodecs(); ++i)
        if (codec->GetCodec(i, pcmu) == 0 && pcmu.pltype == 0) break;
    codec->SetSendCodec(loop.channel, pcmu);
    net->RegisterExternalTransport(loop.channel, loop);
    base->StartPlayout(loop.channel);
    base->StartSend(loop.channel);
}

}  // namespace winetest

#endif  // VOICE_ENGINE_TESTS_LOOPBACKCALL_H
