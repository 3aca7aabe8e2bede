// Two engines in one process on the fast clock, joined directly: the
// packets one hands to its transport go into the other's ReceivedRTPPacket.
// The speech that comes out of the receiver's speaker must match the speech
// that went into the sender's microphone.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>

#include "EngineHarness.h"
#include "SpeechLikeSignal.h"
#include "SpeechMatch.h"

namespace voetest {
namespace {

// What a third party sends from the peer's address beside the call: after
// every second packet of the call, two valid-looking packets in sequence
// (a frame pair) made from it.
enum class Spoof {
    kNone,
    kOtherSsrc,    // the same frames under another SSRC, its own numbering
    kFarJump,      // the call's SSRC, 20000 sequence numbers and 30 s ahead
    kClockFlapping // the call's SSRC and numbering, comfort noise (8 kHz)
};

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Carries packets into another engine's channel, losing a seeded random
// share of them (with `pairs`, two packets at a time, as the library loses
// the two frames it sends in one packet), with spoofed packets beside them.
class Link : public webrtc::Transport {
public:
    Link(webrtc::VoENetwork* to, int channel, double loss, uint32_t seed, Spoof spoof = Spoof::kNone,
         bool pairs = false)
        : to_(to), channel_(channel), loss_(loss), random_(seed), spoof_(spoof), pairs_(pairs) {}
    int SendPacket(int, const void* data, int len) override {
        ++sent_;
        if (!pairs_ || sent_ % 2 == 1) {
            const bool wasLosing = losing_;
            losing_ = std::uniform_real_distribution<double>(0, 1)(random_) < loss_;
            if (losing_ && wasLosing) ++lostInARow_;
        }
        if (losing_) {
            ++lost_;
        } else {
            to_->ReceivedRTPPacket(channel_, data, static_cast<unsigned int>(len));
        }
        if (spoof_ != Spoof::kNone && sent_ % 2 == 0) SendSpoofed(static_cast<const uint8_t*>(data), len);
        return len;
    }
    void SendSpoofed(const uint8_t* data, int len) {
        std::vector<uint8_t> p(data, data + len);
        const std::vector<uint8_t> call(data, data + len);
        for (int i = 0; i < 2; ++i) {
            const uint16_t seq = Sequence(call);
            const uint32_t ts = Timestamp(call);
            if (spoof_ == Spoof::kOtherSsrc) {
                Put32(&p[8], Ssrc(call) ^ 0x5a5a5a5au);
                p[2] = static_cast<uint8_t>(spoofed_ >> 8);
                p[3] = static_cast<uint8_t>(spoofed_);
                Put32(&p[4], 480u * spoofed_);
            } else if (spoof_ == Spoof::kFarJump) {
                const uint16_t far = static_cast<uint16_t>(seq + 20000 + i);
                p[2] = static_cast<uint8_t>(far >> 8);
                p[3] = static_cast<uint8_t>(far);
                Put32(&p[4], ts + 16000u * 30u + 480u * i);
            } else {
                // RFC 3389 comfort noise: one level byte, 8 kHz clock.
                p.resize(13);
                p[1] = 13;
                p[12] = 40;
                const uint16_t next = static_cast<uint16_t>(seq + 1 + i);
                p[2] = static_cast<uint8_t>(next >> 8);
                p[3] = static_cast<uint8_t>(next);
                Put32(&p[4], ts / 2 + 240u * (1 + i));
            }
            ++spoofed_;
            to_->ReceivedRTPPacket(channel_, p.data(), static_cast<unsigned int>(p.size()));
        }
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
    int sent_ = 0;
    int lost_ = 0;
    int lostInARow_ = 0;  // packets lost right after a lost one

private:
    webrtc::VoENetwork* to_;
    int channel_;
    double loss_;
    std::mt19937 random_;
    Spoof spoof_;
    bool pairs_;
    bool losing_ = false;
    uint16_t spoofed_ = 0;
};

struct CallResult {
    double match;
    double shiftedMatch;  // against the sent speech 0.5 s off
    int lag;
    webrtc::VoEChannelStats stats;
    int sent, lost;
    int lostInARow;
};

// Plays `seconds` of speech-like signal from A to B with codec pt.
CallResult Call(int pt, int rate, bool vad, double loss, uint32_t seed, Spoof spoof = Spoof::kNone,
                bool pairs = false) {
    const int kSeconds = 4;
    std::vector<int16_t> speech = voe::media::test::SpeechLikeSignal(11, 9000).Take(16000 * kSeconds);
    webrtc::VoEHost::ClearDevices();
    const int silence = webrtc::VoEHost::AddSilenceMicrophone();
    const int mic = webrtc::VoEHost::AddMemoryMicrophone(speech.data(), static_cast<int>(speech.size()), false);
    const int nullSpeaker = webrtc::VoEHost::AddNullSpeaker();
    const int capacity = 16000 * (kSeconds + 1);
    const int speaker = webrtc::VoEHost::AddMemorySpeaker(capacity);

    Engine b;
    EXPECT_EQ(0, b.hardware->SetRecordingDevice(silence));
    EXPECT_EQ(0, b.hardware->SetPlayoutDevice(nullSpeaker));
    EXPECT_EQ(0, b.base->Init());
    const int chB = b.base->CreateChannel();
    EXPECT_EQ(0, b.base->StartPlayout(chB));

    Engine a;
    Link link(b.network, chB, loss, seed, spoof, pairs);
    EXPECT_EQ(0, a.hardware->SetRecordingDevice(silence));
    EXPECT_EQ(0, a.base->Init());
    const int chA = a.base->CreateChannel();
    webrtc::CodecInst codec = a.ListCodec(pt, rate);
    EXPECT_EQ(0, a.codec->SetSendCodec(chA, codec));
    EXPECT_EQ(0, a.codec->SetVADStatus(chA, vad));
    EXPECT_EQ(0, a.network->RegisterExternalTransport(chA, link));
    EXPECT_EQ(0, a.base->StartSend(chA));
    // Speech starts at a tick of a sending channel; the receiver records
    // from then on (the same instant of the held clocks).
    webrtc::VoEHost::HoldFastClock(true);
    EXPECT_EQ(0, a.hardware->SetRecordingDevice(mic));
    EXPECT_EQ(0, b.hardware->SetPlayoutDevice(speaker));
    webrtc::VoEHost::HoldFastClock(false);

    for (int i = 0; i < 120000 && webrtc::VoEHost::GetMemorySpeakerSamples(speaker, nullptr, 0) < capacity; ++i)
        SleepMs(1);
    std::vector<int16_t> received(capacity);
    received.resize(webrtc::VoEHost::GetMemorySpeakerSamples(speaker, received.data(), capacity));
    CallResult r;
    // The receiver's figures and the link's at one instant of the clocks:
    // they run on while this thread polls (on a busy machine for many
    // ticks), and a packet the link lost meanwhile is not yet concealed.
    // Before the sender goes: its end would read as loss.
    webrtc::VoEHost::HoldFastClock(true);
    webrtc::VoEHost::GetChannelStats(b.engine, chB, r.stats);
    r.sent = link.sent_;
    r.lost = link.lost_;
    r.lostInARow = link.lostInARow_;
    webrtc::VoEHost::HoldFastClock(false);
    a.Delete();  // no more packets into b

    r.match = SpeechMatch::Match(speech, received, 100, &r.lag);
    const std::vector<int16_t> shifted(speech.begin() + 8000, speech.end());
    const std::vector<int16_t> head(speech.begin(), speech.end() - 8000);
    r.shiftedMatch = SpeechMatch::Match(head, std::vector<int16_t>(received.begin() + r.lag * 160 + 8000, received.end()), 0);
    return r;
}

class EngineCallTest : public FastClockTest {};

// Thresholds. The same speech through Opus at 20 kbit/s or G.711 keeps its
// band energies closely: the match comes out at 0.98 to 0.99 with no loss.
// Speech against itself half a second off, which has the same overall
// statistics but not the same content, matches at about 0.37: that is what
// a receiver that plays plausible but wrong audio scores. A lost frame in
// 20 (5 %) is concealed; it smears that frame's bands but keeps the
// envelope, and the match measured 0.93 to 0.95. The thresholds (0.9
// without loss, 0.85 with) sit well above the wrong-audio score and below
// the measured ones: a receiver that plays noise, silence, stale, shuffled
// or misplaced frames, or drops audio fails them.
TEST_F(EngineCallTest, ReceivedSpeechMatchesSentSpeech) {
    struct Row {
        const char* name;
        int pt;
        int rate;
        bool vad;
        double loss;
        double threshold;
    } rows[] = {
        {"opus, no loss", 103, 20000, false, 0.0, 0.9},
        {"opus, 5% loss", 103, 20000, false, 0.05, 0.85},
        {"opus with VAD, no loss", 103, 20000, true, 0.0, 0.9},
        {"PCMU, no loss", 0, 64000, false, 0.0, 0.9},
        {"PCMA, 5% loss", 8, 64000, false, 0.05, 0.85},
    };
    // A fixed loss pattern: with a seed drawn per run, one run in a few
    // thousand loses no packet of the ~170 at all and fails the
    // concealment check, and a failure could not be replayed.
    const uint32_t seed = 20261218;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CallResult r = Call(row.pt, row.rate, row.vad, row.loss, seed);
        std::cout << row.name << ": match " << r.match << " (half a second off: " << r.shiftedMatch << "), delay "
                  << r.lag * 10 << " ms, " << r.lost << " of " << r.sent << " packets lost, decoded "
                  << r.stats.framesDecoded << ", concealed " << r.stats.framesConcealed << ", comfort noise "
                  << r.stats.framesComfortNoise << std::endl;
        EXPECT_GT(r.match, row.threshold);
        EXPECT_LT(r.shiftedMatch, 0.6) << "the measure tells other speech apart";
        EXPECT_GE(r.lag, 0);
        EXPECT_LT(r.lag, 30) << "delay under 300 ms";
        if (row.loss == 0.0) {
            EXPECT_EQ(0u, r.stats.framesConcealed);
        } else {
            EXPECT_GT(r.stats.framesConcealed, 0u);
        }
    }
}

// Frames lost two at a time, as the library loses a packet: each lost frame
// is concealed once from the Opus decoder's history (the stream goes on:
// no comfort noise, no restart that would add delay), and the speech
// still matches. Measured with this seed: 0.96 at 10 %, 0.93 to 0.94 at
// 20 % (8 and 20 of about 167 packets lost).
TEST_F(EngineCallTest, LostPairsAreConcealedOnce) {
    struct Row {
        const char* name;
        int rate;
        double loss;
        double threshold;
    } rows[] = {
        {"15 kbit/s, 10% of pairs", 15000, 0.10, 0.88},
        {"15 kbit/s, 20% of pairs", 15000, 0.20, 0.85},
        {"32 kbit/s, 20% of pairs", 32000, 0.20, 0.85},
    };
    const uint32_t seed = 20261219;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CallResult r = Call(103, row.rate, false, row.loss, seed, Spoof::kNone, true);
        std::cout << row.name << ": match " << r.match << ", delay " << r.lag * 10 << " ms, " << r.lost << " of "
                  << r.sent << " packets lost, decoded " << r.stats.framesDecoded << ", concealed "
                  << r.stats.framesConcealed << ", comfort noise " << r.stats.framesComfortNoise << ", late "
                  << r.stats.packetsLate << std::endl;
        EXPECT_GT(r.match, row.threshold);
        EXPECT_GT(r.lost, 0);
        EXPECT_LE(static_cast<int>(r.stats.framesConcealed), r.lost) << "a lost frame concealed more than once";
        EXPECT_GE(static_cast<int>(r.stats.framesConcealed), r.lost - 2) << "lost frames not concealed";
        // Two packets lost in a row leave the buffer empty for four frames,
        // where it stops waiting and plays comfort noise until the stream
        // comes back. A single lost pair at the buffer's lowest level can
        // leave it one frame short (once in 20 lost pairs at 32 kbit/s);
        // more than that means it gives up the stream in lost pairs.
        EXPECT_LE(r.stats.framesComfortNoise, 1u + 4u * static_cast<unsigned>(r.lostInARow))
            << "the receiver gave up the stream in lost pairs";
        EXPECT_EQ(0u, r.stats.packetsLate) << "frames came after their turn: the buffer ran behind the loss";
    }
}

// Packets from a third party beside a live call (another SSRC, a far jump
// of the call's own stream, a flapping clock rate) are refused: the call
// sounds and lags as without them, and the refusals are counted. Before
// source validation each of them was played or rebuilt the jitter buffer:
// matches of 0.3 to 0.7 and hundreds of milliseconds more delay.
TEST_F(EngineCallTest, SpoofedPacketsLeaveTheCallAlone) {
    const int pt = 103, rate = 20000;
    const CallResult clean = Call(pt, rate, false, 0.0, 1);
    struct Row {
        const char* name;
        Spoof spoof;
    } rows[] = {
        {"another SSRC", Spoof::kOtherSsrc},
        {"far jump", Spoof::kFarJump},
        {"clock rate flapping", Spoof::kClockFlapping},
    };
    std::cout << "clean: match " << clean.match << ", delay " << clean.lag * 10 << " ms" << std::endl;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CallResult r = Call(pt, rate, false, 0.0, 1, row.spoof);
        std::cout << row.name << ": match " << r.match << ", delay " << r.lag * 10 << " ms, refused "
                  << r.stats.packetsSourceRefused << " of " << r.stats.packetsReceived << ", concealed "
                  << r.stats.framesConcealed << std::endl;
        EXPECT_GT(r.match, clean.match - 0.03);
        EXPECT_LE(r.lag, clean.lag + 3) << "at most 30 ms more delay";
        EXPECT_GT(r.stats.packetsSourceRefused, r.stats.packetsReceived / 3 - 20);
        EXPECT_EQ(clean.stats.framesConcealed, r.stats.framesConcealed);
    }
}

// Echo control acts on the call: B plays A's speech into a room whose
// microphone hears it back 40 ms later at half the amplitude (-6 dB), with
// nothing else; what A then hears from B is that echo. With B's echo
// control on, the echo A hears after the canceller has converged (the last
// 2 of 6 s) must be at least 15 dB weaker than with it off. We measured
// 29 dB (canceller and residual echo suppression); 15 dB leaves room for
// another canceller setting and is far above what a switch that did
// nothing, or a canceller fed the wrong reference, gives (about 0 dB).
TEST_F(EngineCallTest, EchoControlRemovesTheFarEndsEcho) {
    const int kSeconds = 6;
    std::vector<int16_t> speech = voe::media::test::SpeechLikeSignal(3, 9000).Take(16000 * kSeconds);
    double echoEnergy[2] = {0, 0};
    for (int ec = 0; ec < 2; ++ec) {
        webrtc::VoEHost::ClearDevices();
        const int silence = webrtc::VoEHost::AddSilenceMicrophone();
        const int mic = webrtc::VoEHost::AddMemoryMicrophone(speech.data(), static_cast<int>(speech.size()), false);
        int roomSpeaker = -1;
        const int roomMic = webrtc::VoEHost::AddEchoRoom(silence, 40, 50, roomSpeaker);
        ASSERT_GE(roomMic, 0);
        const int capacity = 16000 * kSeconds;
        const int heard = webrtc::VoEHost::AddMemorySpeaker(capacity);

        Engine a, b;
        ASSERT_EQ(0, a.hardware->SetRecordingDevice(silence));
        ASSERT_EQ(0, b.hardware->SetRecordingDevice(roomMic));
        ASSERT_EQ(0, b.hardware->SetPlayoutDevice(roomSpeaker));
        ASSERT_EQ(0, b.processing->SetEcStatus(ec == 1));
        ASSERT_EQ(0, a.base->Init());
        ASSERT_EQ(0, b.base->Init());
        const int chA = a.base->CreateChannel(), chB = b.base->CreateChannel();
        Link toB(b.network, chB, 0.0, 1), toA(a.network, chA, 0.0, 1);
        for (Engine* e : {&a, &b}) {
            const int ch = e == &a ? chA : chB;
            ASSERT_EQ(0, e->codec->SetSendCodec(ch, e->ListCodec(0)));
            ASSERT_EQ(0, e->network->RegisterExternalTransport(ch, e == &a ? static_cast<webrtc::Transport&>(toB) : toA));
            ASSERT_EQ(0, e->base->StartPlayout(ch));
            ASSERT_EQ(0, e->base->StartSend(ch));
        }
        webrtc::VoEHost::HoldFastClock(true);
        ASSERT_EQ(0, a.hardware->SetRecordingDevice(mic));
        ASSERT_EQ(0, a.hardware->SetPlayoutDevice(heard));
        webrtc::VoEHost::HoldFastClock(false);
        for (int i = 0; i < 120000 && webrtc::VoEHost::GetMemorySpeakerSamples(heard, nullptr, 0) < capacity; ++i)
            SleepMs(1);
        std::vector<int16_t> echo(capacity);
        ASSERT_EQ(capacity, webrtc::VoEHost::GetMemorySpeakerSamples(heard, echo.data(), capacity));
        // Each sends into the other: cut b -> a, let a packet in flight land,
        // then a can go, and b after it.
        ASSERT_EQ(0, b.network->DeRegisterExternalTransport(chB));
        ASSERT_TRUE(RunTicks(3));
        a.Delete();
        b.Delete();
        const double rms = voe::media::test::Rms(echo.data() + 16000 * (kSeconds - 2), 16000 * 2);
        echoEnergy[ec] = rms * rms;
    }
    const double erle = 10 * std::log10(echoEnergy[0] / std::max(echoEnergy[1], 1.0));
    std::cout << "echo heard by the far end: " << 10 * std::log10(echoEnergy[0] + 1) << " dB without, "
              << 10 * std::log10(echoEnergy[1] + 1) << " dB with echo control: " << erle << " dB less" << std::endl;
    EXPECT_GT(echoEnergy[0], 1e4) << "the room does echo";
    EXPECT_GT(erle, 15.0);
}

}  // namespace
}  // namespace voetest
