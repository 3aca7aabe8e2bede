// Under Wine against a private PulseAudio server (run by wasapi-devices.sh
// hotplug): a call end whose speaker is a named sink, and then whose
// microphone is that sink's monitor, when the script unloads the sink
// during the call and loads it again; then the "Default" speaker while the script moves the
// server's default. The program and the script take turns through
// marker files (WineTurns.h) in a folder both see, argv[1].
//
// What the program requires: the engine goes on after the device is gone
// (API calls answer, packets are still sent), and the "Default" speaker is
// usable before and after the default moved, the streams on the removed
// sink and its monitor say they are unusable, and so does a stream opened
// on them afterwards. What it reports for the log: how soon, and whether the endpoint list followed the server's changes
// (Wine's mmdevapi lists the endpoints once per process and sends no
// notifications, so under Wine it does not). The script checks where the
// tone went.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WineTurns.h"
#include "LoopbackCall.h"
#include "webrtc/voe_host.h"
#include "webrtc/voice_engine.h"

namespace {

std::string g_dir;
int g_failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

bool Turn(const char* name) { return winetest::Turn(g_dir, name); }

std::vector<std::string> Devices(webrtc::VoEHardware* hw, bool recording) {
    std::vector<std::string> names;
    int n = 0;
    if (recording)
        hw->GetNumOfRecordingDevices(n);
    else
        hw->GetNumOfPlayoutDevices(n);
    char name[128], guid[128];
    for (int i = 0; i < n; ++i) {
        const int rc = recording ? hw->GetRecordingDeviceName(i, name, guid) : hw->GetPlayoutDeviceName(i, name, guid);
        names.push_back(rc == 0 ? std::string(name) : std::string());
    }
    return names;
}

std::vector<std::string> Speakers(webrtc::VoEHardware* hw) { return Devices(hw, false); }

int IndexOf(const std::vector<std::string>& names, const std::string& wanted) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) return static_cast<int>(i);
    return -1;
}

// Polls the playout (or recording) status until it is `wanted` or the time
// is up; the milliseconds it took, or -1.
int AwaitStatus(webrtc::VoEHardware* hw, bool wanted, int ms, bool recording = false) {
    const DWORD start = GetTickCount();
    for (;;) {
        bool usable = !wanted;
        if (recording)
            hw->GetRecordingDeviceStatus(usable);
        else
            hw->GetPlayoutDeviceStatus(usable);
        const int took = static_cast<int>(GetTickCount() - start);
        if (usable == wanted) return took;
        if (took > ms) return -1;
        Sleep(20);
    }
}

// Whether packets still go out: more sent within `ms`.
bool Sending(winetest::Loopback& loop, int ms) {
    const int before = loop.sent.load();
    Sleep(static_cast<DWORD>(ms));
    return loop.sent.load() > before + ms / 60 / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_dir = argv[1];
    using namespace webrtc;
    VoEHost::ClearDevices();
    const int tone = VoEHost::AddToneMicrophone(440, 8000);
    VoiceEngine* engine = VoiceEngine::Create();
    VoEBase* base = VoEBase::GetInterface(engine);
    VoEHardware* hw = VoEHardware::GetInterface(engine);
    VoENetwork* net = VoENetwork::GetInterface(engine);
    VoECodec* codec = VoECodec::GetInterface(engine);

    const std::vector<std::string> speakers = Speakers(hw);
    for (size_t i = 0; i < speakers.size(); ++i) std::printf("playout %u: %s\n", unsigned(i), speakers[i].c_str());
    const int hot = IndexOf(speakers, "hot");
    const std::vector<std::string> microphones = Devices(hw, true);
    for (size_t i = 0; i < microphones.size(); ++i)
        std::printf("recording %u: %s\n", unsigned(i), microphones[i].c_str());
    const int hotMonitor = IndexOf(microphones, "Monitor of hot");
    Check(hotMonitor > tone, "hot's monitor is listed after the registered microphone");
    Check(IndexOf(speakers, "Default") == 0, "playout 0 is the default (nothing registered for playout)");
    Check(hot > 0, "the sink hot is listed");
    if (hot <= 0 || hotMonitor <= tone) return 1;

    hw->SetRecordingDevice(tone);
    hw->SetPlayoutDevice(hot);
    winetest::Loopback loop;
    winetest::StartLoopbackCall(base, codec, net, loop);
    Check(AwaitStatus(hw, true, 5000) >= 0, "the speaker on hot is usable");
    Check(Sending(loop, 1000), "packets are sent");

    // The script records hot's monitor for the tone.
    if (!Turn("hot-playing")) return 1;
    // From now on the call hears hot's monitor (what it plays itself); the
    // script unloads the sink.
    hw->SetRecordingDevice(hotMonitor);
    Check(AwaitStatus(hw, true, 5000, true) >= 0, "the microphone on hot's monitor is usable");
    if (!Turn("hot-listening")) return 1;
    // Wine's capture gives neither an error nor data once its device is
    // gone: the stream takes itself as failed after 3 s without data.
    const int gone = AwaitStatus(hw, false, 10000);
    const int goneMic = AwaitStatus(hw, false, 10000, true);
    std::printf("report: after the sink's removal the speaker on it was unusable after %d ms, the microphone on "
                "its monitor after %d ms (-1: still usable after 10 s)\n",
                gone, goneMic);
    Check(gone >= 0, "the speaker on the removed sink says it is unusable");
    Check(goneMic >= 0, "the microphone on the removed sink's monitor says it is unusable");
    Check(Sending(loop, 1000), "packets are still sent after the sink went away");
    std::printf("report: hot %s listed after its removal\n", IndexOf(Speakers(hw), "hot") > 0 ? "still" : "no longer");
    // Selecting the removed device again: a stream that cannot open must
    // not hang the call.
    const DWORD reopenStart = GetTickCount();
    hw->SetPlayoutDevice(hot);
    bool usable = true;
    hw->GetPlayoutDeviceStatus(usable);
    std::printf("report: the removed sink selected again: usable %d, in %lu ms\n", usable ? 1 : 0,
                static_cast<unsigned long>(GetTickCount() - reopenStart));
    Check(!usable, "a speaker opened on the removed sink is unusable");
    hw->SetRecordingDevice(hotMonitor);
    usable = true;
    hw->GetRecordingDeviceStatus(usable);
    Check(!usable, "a microphone opened on the removed sink's monitor is unusable");
    Check(Sending(loop, 1000), "packets are sent with the unusable devices");
    hw->SetRecordingDevice(tone);

    // The script loads the sink again under the same name; the speaker on
    // it (Wine still lists it, with the same id) comes back by itself.
    if (!Turn("hot-gone")) return 1;
    const int back = AwaitStatus(hw, true, 10000);
    std::printf("report: the speaker on the sink loaded again was usable after %d ms\n", back);
    Check(back >= 0, "the speaker on the sink loaded again is usable");
    // The script records the sink's monitor.
    if (!Turn("hot-back")) return 1;
    hw->SetRecordingDevice(hotMonitor);
    Check(AwaitStatus(hw, true, 5000, true) >= 0, "a microphone on its monitor is usable");
    hw->SetRecordingDevice(tone);

    hw->SetPlayoutDevice(0);
    Check(AwaitStatus(hw, true, 5000) >= 0, "the default speaker is usable");
    // The script checks the tone in the default sink's monitor, then makes
    // another sink the default.
    if (!Turn("default-playing")) return 1;
    Sleep(4000);
    Check(AwaitStatus(hw, true, 1000) >= 0, "the default speaker is usable after the default moved");
    Check(Sending(loop, 1000), "packets are sent after the default moved");
    // The script loads a new sink.
    if (!Turn("default-moved")) return 1;
    bool listed = false;
    for (int i = 0; i < 40 && !listed; ++i, Sleep(100)) listed = IndexOf(Speakers(hw), "late") > 0;
    std::printf("report: a sink loaded during the call %s listed within 4 s\n", listed ? "was" : "was not");
    if (!Turn("late-added")) return 1;

    base->StopSend(loop.channel);
    base->Release();
    hw->Release();
    net->Release();
    codec->Release();
    VoiceEngine::Delete(engine, true);
    std::printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
