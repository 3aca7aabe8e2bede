// Under Wine against a private PulseAudio server (run by wasapi-devices.sh
// default): an application of the library as it is shipped, through the
// exported functions and IVoiceEngine only, with nothing registered, so
// that devices 0 / 0 are the machine's defaults. The call's packets are fed
// back into the engine (the transport queues them, the main thread hands
// them to ReceivePacket), so whatever the default microphone hears plays on
// the default speaker; the script plays a tone into the default source and
// looks for it in the sinks' monitors. The call runs argv[1] seconds, then
// hands the turn to the script (WineTurns.h, folder argv[2]), which moves
// the default source to another sink's monitor with another tone, and runs
// as long again.
//
// Required here: the devices check and the selection answer from the real
// devices (1 and 0, available), the microphone's speech level rises with
// the tone and packets go out.
#include <windows.h>

#include <rtvoice/IVoiceEngine.h>

#include "WineTurns.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

namespace {

class QueueTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int, const void* data, int length, unsigned short) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        if (queue_.size() < 100) queue_.emplace_back(bytes, bytes + length);
        ++sent_;
        return 0;
    }
    bool Take(std::vector<unsigned char>& packet) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return false;
        packet.swap(queue_.front());
        queue_.pop_front();
        return true;
    }
    int Sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    std::mutex mutex_;
    std::deque<std::vector<unsigned char>> queue_;
    int sent_ = 0;
};

int g_failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

// Runs the call's loopback for `seconds`; the loudest microphone level.
int Run(IVoiceEngine* engine, QueueTransport& transport, int channel, double seconds) {
    int loudest = 0;
    std::vector<unsigned char> packet;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(seconds * 1000)) {
        while (transport.Take(packet))
            engine->ReceivePacket(channel, packet.data(), static_cast<int>(packet.size()));
        const int level = engine->GetSpeechLevel(1);
        if (level > loudest) loudest = level;
        Sleep(10);
    }
    return loudest;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const double seconds = std::atof(argv[1]);
    // Before the façade exists the check opens the devices itself.
    Check(IsVoiceDeviceEqualNormal(0, 0) == 1, "IsVoiceDeviceEqualNormal(0, 0) is 1");

    QueueTransport transport;
    IVoiceEngine* engine = nullptr;
    CreateIVoiceEngine(&transport, &engine);
    if (engine == nullptr || engine->Init(0, 0) != RTV_OK) {
        std::printf("no engine\n");
        return 1;
    }
    const int channel = engine->CreateChannel();
    Check(channel > 0, "a main channel");
    Check(engine->SetAudioDevices(0, 0, 0) == RTV_OK, "SetAudioDevices(0, 0) is 0");
    Check(engine->AudioDevicesAvailable() == 1, "AudioDevicesAvailable() is 1");
    // An index past the devices is refused.
    Check(engine->SetAudioDevices(999, 999, 0) != RTV_OK, "SetAudioDevices(999, 999) is refused");
    Check(engine->SetAudioDevices(0, 0, 0) == RTV_OK, "SetAudioDevices(0, 0) again");
    Check(engine->StartPlayout(channel) == RTV_OK, "StartPlayout");
    Check(engine->StartSend(channel) == RTV_OK, "StartSend");

    int loudest = Run(engine, transport, channel, seconds);
    std::printf("microphone speech level: at most %d; %d packets sent\n", loudest, transport.Sent());
    Check(loudest > 1000, "the default microphone hears the tone");
    Check(transport.Sent() > static_cast<int>(seconds * 1000 / 60 / 2), "packets are sent");
    // The script moves the default source.
    if (!winetest::Turn(argv[2], "call-running")) return 1;
    const int sentBefore = transport.Sent();
    loudest = Run(engine, transport, channel, seconds);
    std::printf("after the default source moved: microphone speech level at most %d; %d packets sent\n", loudest,
                transport.Sent() - sentBefore);
    Check(loudest > 1000, "the default microphone hears the new default source");
    Check(transport.Sent() - sentBefore > static_cast<int>(seconds * 1000 / 60 / 2), "packets are sent");
    Check(engine->AudioDevicesAvailable() == 1, "AudioDevicesAvailable() is 1 after the call");

    engine->StopSend(channel);
    engine->StopPlayout(channel);
    engine->DeleteChannel(channel);
    engine->Terminate();
    DestroyIVoiceEngine(engine);
    std::printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
