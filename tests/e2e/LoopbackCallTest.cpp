// A call end through the library and the real voice engine on the fast
// clock, its packets handed back to its own ReceivePacket as a loss-free
// network would: pairing on send, the split on receive, the engine's jitter
// buffer and decoder. The microphone is speech with pauses of digital
// silence of many lengths, so that talk spurts start on both frames of a
// pair. On such a link nothing may be concealed, dropped as a duplicate or
// come late, with voice activity detection off and on: every pause end on
// the wire must put its frames where they belong.
//
// The fast clock makes this exact: the packets of a tick reach the receive
// path before the next tick runs, whatever the machine's load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "rtvoice/IVoiceEngine.h"
#include "webrtc/voe_host.h"

namespace {

constexpr int kRate = 16000;

// Voiced syllables (a pulse train through two resonators, gliding pitch)
// with pauses of exact zeros between them: 40 to 700 ms, so that pauses
// end on every position of a pair and of a frame. The last second is
// speech without a pause, so that the call does not end in a pause, whose
// frames the receiver cannot yet tell from lost ones.
std::vector<int16_t> SpeechWithPauses(double seconds)
{
    std::vector<int16_t> out;
    uint32_t rng = 12345;
    auto uniform = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) / 16777216.0;
    };
    const double kPi = 3.14159265358979323846;
    while (out.size() < static_cast<size_t>(seconds * kRate)) {
        const int syllable = static_cast<int>(kRate * (0.2 + 0.4 * uniform()));
        const double pitch = 100.0 + 120.0 * uniform();
        const double f1 = 300.0 + 500.0 * uniform(), f2 = 900.0 + 1500.0 * uniform();
        double y1[2] = {0, 0}, y2[2] = {0, 0};
        const double r = 0.97;
        double phase = 1.0;
        for (int i = 0; i < syllable; ++i) {
            phase += pitch / kRate;
            const double pulse = phase >= 1.0 ? 1.0 : 0.0;
            if (phase >= 1.0) phase -= 1.0;
            const double a = r * r;
            const double v1 = pulse + 2 * r * std::cos(2 * kPi * f1 / kRate) * y1[0] - a * y1[1];
            y1[1] = y1[0];
            y1[0] = v1;
            const double v2 = v1 + 2 * r * std::cos(2 * kPi * f2 / kRate) * y2[0] - a * y2[1];
            y2[1] = y2[0];
            y2[0] = v2;
            const double envelope = std::sin(kPi * i / syllable);
            out.push_back(static_cast<int16_t>(std::max(-30000.0, std::min(30000.0, 600.0 * envelope * v2))));
        }
        if (out.size() >= static_cast<size_t>((seconds - 1.5) * kRate)) continue;
        const int pause = static_cast<int>(kRate * (0.04 + 0.66 * uniform()));
        out.insert(out.end(), static_cast<size_t>(pause), 0);
    }
    return out;
}

// The application's network: keeps every packet until the test hands it
// back, between two ticks.
class LoopbackNetwork : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int, const void* data, int length, unsigned short) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        queued_.emplace_back(bytes, bytes + length);
        return 0;
    }
    std::vector<std::vector<uint8_t>> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::vector<uint8_t>> out;
        out.swap(queued_);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> queued_;
};

struct CallFigures {
    webrtc::VoEChannelStats stats;
    unsigned pairs = 0;
    unsigned refused = 0;
};

CallFigures RunLoopbackCall(bool vad, double seconds)
{
    CallFigures figures;
    std::memset(&figures.stats, 0, sizeof figures.stats);
    const std::vector<int16_t> speech = SpeechWithPauses(seconds + 0.5);
    webrtc::VoEHost::ClearDevices();
    webrtc::VoEHost::SetClockMode(webrtc::kClockFast);
    const int mic = webrtc::VoEHost::AddMemoryMicrophone(speech.data(), static_cast<int>(speech.size()), false);
    const int speaker = webrtc::VoEHost::AddNullSpeaker();

    LoopbackNetwork network;
    IVoiceEngine* voe = nullptr;
    EXPECT_EQ(1, CreateIVoiceEngine(&network, &voe));
    if (voe == nullptr) return figures;
    EXPECT_EQ(RTV_OK, voe->Init(0, 0));
    // Init started the engine's clock: from here on it runs only when stepped.
    webrtc::VoEHost::HoldFastClock(true);
    const int channel = voe->CreateChannel();
    EXPECT_GE(channel, 0);
    EXPECT_EQ(RTV_OK, voe->SetAudioDevices(mic, speaker, 0));
    EXPECT_EQ(RTV_OK, voe->SetVADStatus(vad ? 1 : 0));
    EXPECT_EQ(RTV_OK, voe->StartPlayout(channel));
    EXPECT_EQ(RTV_OK, voe->StartSend(channel));

    const unsigned ticks = static_cast<unsigned>(seconds * 100);
    for (unsigned t = 0; t < ticks; ++t) {
        EXPECT_TRUE(webrtc::VoEHost::StepFastClock(1)) << "tick " << t;
        for (const std::vector<uint8_t>& packet : network.Take()) {
            ++figures.pairs;
            if (voe->ReceivePacket(channel, packet.data(), static_cast<int>(packet.size())) != RTV_OK)
                ++figures.refused;
        }
    }
    EXPECT_EQ(0, webrtc::VoEHost::GetChannelStats(channel, figures.stats));

    webrtc::VoEHost::HoldFastClock(false);
    voe->StopSend(channel);
    voe->DeleteChannel(channel);
    voe->Terminate();
    DestroyIVoiceEngine(voe);
    webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
    webrtc::VoEHost::ClearDevices();
    return figures;
}

class LoopbackCall : public ::testing::TestWithParam<bool> {};

TEST_P(LoopbackCall, ALossFreeLinkConcealsNothingAndDropsNothing)
{
    const bool vad = GetParam();
    const CallFigures f = RunLoopbackCall(vad, 20.0);
    const webrtc::VoEChannelStats& s = f.stats;
    std::printf("VAD %s: pairs %u, packets %u, decoded %u, concealed %u, comfort noise %u, late %u, duplicate %u\n",
                vad ? "on" : "off", f.pairs, s.packetsReceived, s.framesDecoded, s.framesConcealed,
                s.framesComfortNoise, s.packetsLate, s.packetsDuplicate);
    ASSERT_GT(f.pairs, 250u) << "the call sent too little to judge";
    EXPECT_EQ(0u, f.refused) << "pairs refused by ReceivePacket";
    EXPECT_EQ(0u, s.packetsDuplicate) << "a frame landed on another's place";
    EXPECT_EQ(0u, s.packetsLate);
    EXPECT_EQ(0u, s.framesConcealed) << "frames concealed on a loss-free link";
    // At most the last pair is still held when the call ends.
    EXPECT_LE(s.packetsReceived - s.framesDecoded, 2u) << "frames delivered but never played";
    if (!vad) {
        // Without silence descriptors every frame travels: two per pair.
        EXPECT_EQ(2 * f.pairs, s.packetsReceived);
    }
}

INSTANTIATE_TEST_SUITE_P(Vad, LoopbackCall, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
