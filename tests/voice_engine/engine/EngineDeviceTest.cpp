// Devices, their order and statuses; volumes and speech levels on their
// documented scales; the audio processing switches.
#include <cstdio>
#include <random>
#include <string>

#include "EngineHarness.h"
#include "device/WavWriter.h"

namespace voetest {
namespace {

class EngineDeviceTest : public FastClockTest {};

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/rtvoice_" + name + "_" + std::to_string(std::random_device()()) + ".wav";
}

bool WriteWav(const std::string& path, int samples) {
    voe::media::WavWriter w;
    if (!w.Open(path.c_str())) return false;
    std::vector<int16_t> pcm(samples, 1000);
    w.Write(pcm.data(), samples);
    return true;
}

TEST_F(EngineDeviceTest, WithNothingRegisteredSilenceAndNullAreThere) {
    Engine e;
    int n = 0;
    ASSERT_EQ(0, e.hardware->GetNumOfRecordingDevices(n));
    EXPECT_EQ(1, n);
    ASSERT_EQ(0, e.hardware->GetNumOfPlayoutDevices(n));
    EXPECT_EQ(1, n);
    char name[128], guid[128];
    ASSERT_EQ(0, e.hardware->GetRecordingDeviceName(0, name, guid));
    EXPECT_STREQ("Silence", name);
    EXPECT_EQ(-1, e.hardware->GetRecordingDeviceName(1, name, guid));
    bool available = false;
    EXPECT_EQ(0, e.hardware->GetRecordingDeviceStatus(available));
    EXPECT_TRUE(available);
    available = false;
    EXPECT_EQ(0, e.hardware->GetPlayoutDeviceStatus(available));
    EXPECT_TRUE(available);
}

// Registered devices take the indices from 0 in order; a selected device
// that cannot be opened any more is selected but reported unusable.
TEST_F(EngineDeviceTest, RegisteredDevicesInOrderWithStatuses) {
    const std::string wav = TempPath("mic");
    ASSERT_TRUE(WriteWav(wav, 1600));
    EXPECT_EQ(-1, webrtc::VoEHost::AddWavFileMicrophone("/nonexistent/dir/none.wav", false));
    EXPECT_EQ(-1, webrtc::VoEHost::AddToneMicrophone(9000, 1000)) << "above 8 kHz";
    ASSERT_EQ(0, webrtc::VoEHost::AddToneMicrophone(440, 1000));
    ASSERT_EQ(1, webrtc::VoEHost::AddWavFileMicrophone(wav.c_str(), true));
    ASSERT_EQ(2, webrtc::VoEHost::AddSilenceMicrophone());
    ASSERT_EQ(0, webrtc::VoEHost::AddNullSpeaker());
    ASSERT_EQ(-1, webrtc::VoEHost::AddWavFileSpeaker("/nonexistent/dir/out.wav"));
    ASSERT_EQ(1, webrtc::VoEHost::AddMemorySpeaker(160));

    Engine e;
    int n = 0;
    e.hardware->GetNumOfRecordingDevices(n);
    EXPECT_EQ(3, n);
    e.hardware->GetNumOfPlayoutDevices(n);
    EXPECT_EQ(2, n);
    char name[128], guid[128];
    ASSERT_EQ(0, e.hardware->GetRecordingDeviceName(0, name, guid));
    EXPECT_STREQ("Tone 440 Hz", name);
    ASSERT_EQ(0, e.hardware->GetRecordingDeviceName(1, name, guid));
    EXPECT_NE(nullptr, std::strstr(name, wav.c_str()));

    struct Row {
        const char* name;
        int index;
        int result;
        bool available;
    } rows[] = {{"tone", 0, 0, true}, {"wav", 1, 0, true}, {"silence", 2, 0, true}, {"past the end", 3, -1, true},
                {"negative", -1, -1, true}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.result, e.hardware->SetRecordingDevice(r.index)) << r.name;
        bool available = false;
        e.hardware->GetRecordingDeviceStatus(available);
        EXPECT_EQ(r.available, available) << r.name;
    }
    // The file goes away: selecting it again still works, but it is unusable.
    std::remove(wav.c_str());
    EXPECT_EQ(0, e.hardware->SetRecordingDevice(1));
    bool available = true;
    e.hardware->GetRecordingDeviceStatus(available);
    EXPECT_FALSE(available);
    EXPECT_EQ(0, e.hardware->SetPlayoutDevice(1));
    EXPECT_EQ(-1, e.hardware->SetPlayoutDevice(2));
    e.hardware->GetPlayoutDeviceStatus(available);
    EXPECT_TRUE(available);
}

// The microphone volume scales the captured signal and the input level
// reports its peak; the speaker volume scales what reaches the speaker.
TEST_F(EngineDeviceTest, VolumesScaleTheSignalAndLevelsReportPeaks) {
    const int tone = webrtc::VoEHost::AddToneMicrophone(1000, 20000);
    (void)tone;
    const int speaker = webrtc::VoEHost::AddMemorySpeaker(16000 * 10);
    Engine e;
    ASSERT_EQ(0, e.hardware->SetPlayoutDevice(speaker));
    unsigned int v = 0;
    ASSERT_EQ(0, e.volume->GetMicVolume(v));
    EXPECT_EQ(255u, v) << "unity by default";
    EXPECT_EQ(-1, e.volume->SetMicVolume(256));
    EXPECT_EQ(-1, e.volume->SetSpeakerVolume(256));
    ASSERT_EQ(0, e.base->Init());
    struct Row {
        unsigned int volume;
        unsigned int low, high;
    } rows[] = {{255, 19900, 20000}, {128, 9950, 10050}, {0, 0, 0}};
    for (const Row& r : rows) {
        ASSERT_EQ(0, e.volume->SetMicVolume(r.volume));
        ASSERT_TRUE(RunTicks(12));  // the 100 ms the level looks back on
        unsigned int level = 99999;
        ASSERT_EQ(0, e.volume->GetSpeechInputLevel(level));
        EXPECT_GE(level, r.low) << r.volume;
        EXPECT_LE(level, r.high) << r.volume;
        e.volume->GetMicVolume(v);
        EXPECT_EQ(r.volume, v);
    }

    // Loop a channel's packets back into itself, to hear the speaker side.
    class Loopback : public webrtc::Transport {
    public:
        Loopback(webrtc::VoENetwork* n, int ch) : n_(n), ch_(ch) {}
        int SendPacket(int, const void* d, int len) override { return n_->ReceivedRTPPacket(ch_, d, len) == 0 ? len : -1; }
        int SendRTCPPacket(int, const void*, int len) override { return len; }
        webrtc::VoENetwork* n_;
        int ch_;
    };
    ASSERT_EQ(0, e.volume->SetMicVolume(255));
    const int ch = e.base->CreateChannel();
    Loopback loop(e.network, ch);
    ASSERT_EQ(0, e.codec->SetSendCodec(ch, e.ListCodec(0)));
    ASSERT_EQ(0, e.network->RegisterExternalTransport(ch, loop));
    ASSERT_EQ(0, e.base->StartPlayout(ch));
    ASSERT_EQ(0, e.base->StartSend(ch));
    ASSERT_EQ(0, e.volume->SetSpeakerVolume(51));  // a fifth
    ASSERT_TRUE(RunTicks(30));
    ASSERT_EQ(0, e.hardware->SetPlayoutDevice(speaker));  // records anew
    for (int i = 0; i < 60000 && webrtc::VoEHost::GetMemorySpeakerSamples(speaker, nullptr, 0) < 3200; ++i) SleepMs(1);
    unsigned int out = 0;
    ASSERT_EQ(0, e.volume->GetSpeechOutputLevel(ch, out));
    EXPECT_GT(out, 15000u) << "the channel's own level is before the speaker volume";
    EXPECT_EQ(-1, e.volume->GetSpeechOutputLevel(ch + 50, out));
    std::vector<int16_t> played(16000 * 10);
    const int n = webrtc::VoEHost::GetMemorySpeakerSamples(speaker, played.data(), 16000 * 10);
    ASSERT_GE(n, 3200);
    int peak = 0;
    for (int i = n - 1600; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(played[i])));
    EXPECT_GT(peak, out / 5 - 500);
    EXPECT_LT(peak, out / 5 + 500);
    e.Delete();  // before the loopback its media thread sends into
}

TEST_F(EngineDeviceTest, ProcessingSwitchesReportWhatWasSet) {
    Engine e;
    bool enabled = true;
    webrtc::EcModes ec;
    webrtc::NsModes ns;
    webrtc::AgcModes agc;
    ASSERT_EQ(0, e.processing->GetEcStatus(enabled, ec));
    EXPECT_FALSE(enabled) << "off by default";
    ASSERT_EQ(0, e.processing->SetEcStatus(true, webrtc::kEcAec));
    ASSERT_EQ(0, e.processing->SetNsStatus(true));
    ASSERT_EQ(0, e.processing->SetAgcStatus(true, webrtc::kAgcAdaptiveDigital));
    e.processing->GetEcStatus(enabled, ec);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(webrtc::kEcAec, ec);
    e.processing->GetNsStatus(enabled, ns);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(webrtc::kNsDefault, ns) << "mode 0 leaves the mode";
    e.processing->GetAgcStatus(enabled, agc);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(webrtc::kAgcAdaptiveDigital, agc);
    ASSERT_EQ(0, e.processing->SetEcStatus(false));
    e.processing->GetEcStatus(enabled, ec);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(webrtc::kEcAec, ec);
}

}  // namespace
}  // namespace voetest
