// Under Wine against a private PulseAudio server (run by wasapi-tone.sh):
// lists the engine's devices as WASAPI gives them, picks the speaker whose
// name is argv[1] and plays a 440 Hz tone into it for argv[2] seconds (a
// tone microphone, looped back through a PCMU channel). Exit code 0 when
// the speaker was found and usable; the script checks the tone arrived.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LoopbackCall.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string wanted = argv[1];
    using namespace webrtc;
    VoEHost::ClearDevices();
    const int tone = VoEHost::AddToneMicrophone(440, 8000);
    VoiceEngine* engine = VoiceEngine::Create();
    VoEBase* base = VoEBase::GetInterface(engine);
    VoEHardware* hw = VoEHardware::GetInterface(engine);
    VoENetwork* net = VoENetwork::GetInterface(engine);
    VoECodec* codec = VoECodec::GetInterface(engine);
    int speaker = -1, n = 0;
    char name[128], guid[128];
    hw->GetNumOfRecordingDevices(n);
    for (int i = 0; i < n; ++i)
        if (hw->GetRecordingDeviceName(i, name, guid) == 0) std::printf("recording %d: %s [%s]\n", i, name, guid);
    hw->GetNumOfPlayoutDevices(n);
    for (int i = 0; i < n; ++i) {
        if (hw->GetPlayoutDeviceName(i, name, guid) != 0) continue;
        std::printf("playout %d: %s [%s]\n", i, name, guid);
        if (wanted == name) speaker = i;
    }
    if (speaker < 0) {
        std::printf("no speaker named %s\n", wanted.c_str());
        return 1;
    }
    hw->SetRecordingDevice(tone);
    hw->SetPlayoutDevice(speaker);
    bool usable = false;
    hw->GetPlayoutDeviceStatus(usable);
    std::printf("speaker %d usable: %d\n", speaker, usable ? 1 : 0);
    winetest::Loopback loop;
    winetest::StartLoopbackCall(base, codec, net, loop);
    Sleep(static_cast<DWORD>(std::atof(argv[2]) * 1000));
    hw->GetPlayoutDeviceStatus(usable);
    std::printf("after playing, usable: %d\n", usable ? 1 : 0);
    base->StopSend(loop.channel);
    base->Release();
    hw->Release();
    net->Release();
    codec->Release();
    VoiceEngine::Delete(engine, true);
    return usable ? 0 : 1;
}
