// example_host: the smallest Windows application of the rtvoice library.
// It drives one end of a call through the exported functions and
// IVoiceEngine only: create, start, one second of sending into a transport
// that just counts what it is given, and the teardown, printing each step
// and its result. With no devices registered, recording device 0 is silence
// and playout device 0 discards, so it runs on any machine.
//
// It uses the Windows API and the C library only, so any 32-bit Windows
// compiler builds it: Visual Studio (CMakeLists.txt beside it, or
//   cl /EHsc /I..\include example_host.cpp ..\lib\rtvoice.lib
// from a "x86 Native Tools" prompt), or mingw-w64 (librtvoice.dll.a).
// Copy rtvoice.dll and voice_engine_core.dll from ..\bin beside the program.
#include <rtvoice/IVoiceEngine.h>
#include <rtvoice/RtVoiceVersion.h>

#include <stdio.h>
#include <windows.h>

namespace {

// The application's side of the packet path: every outgoing RTP packet
// arrives here, on the voice engine's thread, with the engine lock held.
// It must return quickly and must not call back into the library.
class CountingTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int /*channel*/, const void* /*data*/, int length,
                                       unsigned short /*level*/) override
    {
        InterlockedIncrement(&packets);
        InterlockedExchangeAdd(&bytes, length);
        return 0;
    }
    volatile LONG packets = 0;
    volatile LONG bytes = 0;
};

int Step(const char* what, int result)
{
    printf("%-34s -> %d\n", what, result);
    return result;
}

}  // namespace

int main()
{
    printf("rtvoice %s\n", RTVOICE_VERSION_STRING);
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
        CodecInst codec = {};
        Step("GetSendCodec", engine->GetSendCodec(channel, &codec));
        codec.plname[sizeof codec.plname - 1] = '\0';
        printf("  codec: %s, payload type %d, %d Hz, %d samples a packet, %d bit/s\n", codec.plname, codec.pltype,
               codec.plfreq, codec.pacsize, codec.rate);
        failed |= Step("SetAudioDevices(0, 0)", engine->SetAudioDevices(0, 0, 0)) != RTV_OK;
        failed |= Step("SetEcStatus(1)", engine->SetEcStatus(1)) != RTV_OK;
        failed |= Step("SetNsStatus(1)", engine->SetNsStatus(1)) != RTV_OK;
        failed |= Step("StartPlayout", engine->StartPlayout(channel)) != RTV_OK;
        failed |= Step("StartSend", engine->StartSend(channel)) != RTV_OK;
        Sleep(1000);
        Step("StopSend", engine->StopSend(channel));
        printf("  one second of silence: %ld packets, %ld bytes\n", static_cast<long>(transport.packets),
               static_cast<long>(transport.bytes));
        failed |= transport.packets == 0;
        Step("DeleteChannel", engine->DeleteChannel(channel));
    } else {
        printf("  no channel: the voice engine refused it or its default codec\n");
        failed = 1;
    }
    Step("Terminate", engine->Terminate());
    DestroyIVoiceEngine(engine);
    printf("DestroyIVoiceEngine: done, %s\n", failed ? "FAILED" : "ok");
    return failed;
}
