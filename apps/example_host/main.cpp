// example_host: the smallest application of the rtvoice library. It drives
// one end of a call through the exported functions and IVoiceEngine only:
// create, start, one second of sending into a transport that just counts
// what it is given, and the teardown, printing each step and its result.
// With no devices registered, recording device 0 is silence and playout
// device 0 discards, so it runs on any machine.
#include <rtvoice/IVoiceEngine.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The application's side of the packet path: every outgoing RTP packet
// arrives here, on the voice engine's thread, with the engine lock held.
// It must return quickly and must not call back into the library.
class CountingTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int /*channel*/, const void* /*data*/, int length,
                                       unsigned short /*level*/) override
    {
        ++packets;
        bytes += length;
        return 0;
    }
    std::atomic<int> packets{0};
    std::atomic<long> bytes{0};
};

int Step(const char* what, int result)
{
    std::printf("%-34s -> %d\n", what, result);
    return result;
}

}  // namespace

int main()
{
    CountingTransport transport;
    IVoiceEngine* engine = nullptr;
    Step("CreateIVoiceEngine (use count)", CreateIVoiceEngine(&transport, &engine));
    if (engine == nullptr)
        return 1;
    int failed = 0;
    if (Step("Init", engine->Init(0, 0)) != RTV_OK) {
        DestroyIVoiceEngine(engine);
        return 1;
    }
    const int channel = Step("CreateChannel (channel number)", engine->CreateChannel());
    if (channel >= 0) {
        CodecInst codec{};
        Step("GetSendCodec", engine->GetSendCodec(channel, &codec));
        codec.plname[sizeof codec.plname - 1] = '\0';
        std::printf("  codec: %s, payload type %d, %d Hz, %d samples a packet, %d bit/s\n", codec.plname,
                    codec.pltype, codec.plfreq, codec.pacsize, codec.rate);
        failed |= Step("SetAudioDevices(0, 0)", engine->SetAudioDevices(0, 0, 0)) != RTV_OK;
        std::printf("  devices available: %d\n", engine->AudioDevicesAvailable());
        failed |= Step("SetEcStatus(1)", engine->SetEcStatus(1)) != RTV_OK;
        failed |= Step("SetNsStatus(1)", engine->SetNsStatus(1)) != RTV_OK;
        failed |= Step("SetAgcStatus(1)", engine->SetAgcStatus(1)) != RTV_OK;
        failed |= Step("StartPlayout", engine->StartPlayout(channel)) != RTV_OK;
        failed |= Step("StartSend", engine->StartSend(channel)) != RTV_OK;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Step("StopSend", engine->StopSend(channel));
        std::printf("  one second of silence: %d packets, %ld bytes\n", transport.packets.load(),
                    transport.bytes.load());
        failed |= transport.packets.load() == 0;
        Step("DeleteChannel", engine->DeleteChannel(channel));
    } else {
        // -1: the voice engine refused the send codec of the new channel;
        // a voice engine without payload type 103 (Opus) does that.
        std::printf("  no channel: the voice engine refused it or its default codec\n");
        failed = 1;
    }
    Step("Terminate", engine->Terminate());
    DestroyIVoiceEngine(engine);
    std::printf("DestroyIVoiceEngine: done\n");
    return failed;
}
