// The send path through the engine: codec list, send codec rules, RTP
// headers, frame sizes, silence descriptors under voice activity detection.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "EngineHarness.h"

#include <opus/opus.h>

namespace voetest {
namespace {

using webrtc::CodecInst;

class EngineSendTest : public FastClockTest {
protected:
    // A sending channel with codec, on the registered recording device 0,
    // or on device `mic` from the first tick of sending on, so that no
    // audio is used up before. Sending starts and the device is selected
    // at one instant of the held clock: a free-running fast clock runs any
    // number of ticks between two calls while the test thread waits.
    int StartSending(Engine& e, PacketLog& log, const CodecInst& codec, bool vad = false, int mic = -1) {
        EXPECT_EQ(0, e.base->Init());
        const int ch = e.base->CreateChannel();
        EXPECT_GE(ch, 0);
        EXPECT_EQ(0, e.codec->SetSendCodec(ch, codec));
        EXPECT_EQ(0, e.codec->SetVADStatus(ch, vad));
        EXPECT_EQ(0, e.network->RegisterExternalTransport(ch, log));
        webrtc::VoEHost::HoldFastClock(true);
        EXPECT_EQ(0, e.base->StartSend(ch));
        if (mic >= 0) {
            EXPECT_EQ(0, e.hardware->SetRecordingDevice(mic));
        }
        webrtc::VoEHost::HoldFastClock(false);
        return ch;
    }
};

TEST_F(EngineSendTest, CodecListHoldsTheCodecsTheLibraryAndPeersNeed) {
    Engine e;
    struct Row {
        int pltype;
        const char* name;
        int plfreq;
        int pacsize;
    } rows[] = {
        {103, "opus", 16000, 480},
        {0, "PCMU", 8000, 240},
        {8, "PCMA", 8000, 240},
        {13, "CN", 8000, 240},
    };
    std::set<int> listed;
    CodecInst c;
    for (int i = 0; i < e.codec->NumOfCodecs(); ++i) {
        ASSERT_EQ(0, e.codec->GetCodec(i, c));
        listed.insert(c.pltype);
        for (const Row& r : rows) {
            if (r.pltype != c.pltype) continue;
            SCOPED_TRACE(r.name);
            EXPECT_STREQ(r.name, c.plname);
            EXPECT_EQ(r.plfreq, c.plfreq);
            EXPECT_EQ(r.pacsize, c.pacsize);
            EXPECT_EQ(1, c.channels);
        }
    }
    for (const Row& r : rows) EXPECT_EQ(1u, listed.count(r.pltype)) << r.name;
    EXPECT_EQ(-1, e.codec->GetCodec(e.codec->NumOfCodecs(), c));
    EXPECT_EQ(-1, e.codec->GetCodec(-1, c));
}

TEST_F(EngineSendTest, SendCodecRefusesWhatTheListDoesNotAllow) {
    Engine e;
    ASSERT_EQ(0, e.base->Init());
    const int ch = e.base->CreateChannel();
    struct Row {
        const char* name;
        CodecInst codec;
        int result;
    } rows[] = {
        {"opus at the lowest rate", e.ListCodec(103, 10000), 0},
        {"opus at the highest rate", e.ListCodec(103, 32000), 0},
        {"opus below the range", e.ListCodec(103, 9999), -1},
        {"opus above the range", e.ListCodec(103, 32001), -1},
        {"PCMU at 64000", e.ListCodec(0), 0},
        {"PCMU at another rate", e.ListCodec(0, 15000), -1},
        {"PCMA at 64000", e.ListCodec(8), 0},
        {"CN", e.ListCodec(13), 0},
        {"unlisted payload type", [] { CodecInst c = {}; c.pltype = 99; c.plfreq = 8000; c.pacsize = 240; c.channels = 1; return c; }(), -1},
    };
    for (const Row& r : rows) EXPECT_EQ(r.result, e.codec->SetSendCodec(ch, r.codec)) << r.name;
    // Another sampling rate or frame size is another codec.
    CodecInst c = e.ListCodec(0);
    c.pacsize = 160;
    EXPECT_EQ(-1, e.codec->SetSendCodec(ch, c));
    EXPECT_EQ(-1, e.codec->SetSendCodec(ch + 100, e.ListCodec(0))) << "no such channel";
    CodecInst got;
    ASSERT_EQ(0, e.codec->GetSendCodec(ch, got));
    EXPECT_EQ(13, got.pltype) << "the last accepted codec stays";
}

// Sequence numbers count packets, timestamps count 480 per 30 ms frame, one
// SSRC throughout, the marker only on the first packet, and every payload
// an Opus packet of one 30 ms frame that a plain libopus decoder takes.
TEST_F(EngineSendTest, OpusPacketsCarryRtpHeadersAndStandardFrames) {
    webrtc::VoEHost::AddToneMicrophone(440, 8000);
    PacketLog log(50);  // outlives the engine that calls it
    Engine e;
    StartSending(e, log, e.ListCodec(103, 20000));
    ASSERT_TRUE(log.WaitFor(50));
    const auto packets = log.Packets();
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(16000, 1, &error);
    ASSERT_NE(nullptr, decoder);
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        SCOPED_TRACE(i);
        ASSERT_GE(p.size(), 13u);
        EXPECT_EQ(2, Version(p));
        EXPECT_EQ(0, p[0] & 0x3f) << "no padding, extension or CSRC";
        EXPECT_EQ(103, PayloadType(p));
        EXPECT_EQ(i == 0, Marker(p));
        EXPECT_EQ(Ssrc(packets[0]), Ssrc(p));
        EXPECT_EQ(static_cast<uint16_t>(Sequence(packets[0]) + i), Sequence(p));
        EXPECT_EQ(Timestamp(packets[0]) + 480u * i, Timestamp(p));
        EXPECT_LE(PayloadLength(p), 128);
        EXPECT_NE(13, PayloadLength(p));
        int16_t pcm[960];
        EXPECT_EQ(480, opus_decode(decoder, p.data() + 12, PayloadLength(p), pcm, 960, 0));
    }
    opus_decoder_destroy(decoder);
}

// At every rate the list allows, loud noise (the hardest input to fit)
// stays within 128 bytes a frame and never comes out at 13 bytes.
TEST_F(EngineSendTest, OpusFramesFitAPairAtEveryRate) {
    std::vector<int16_t> noise(16000);
    uint32_t s = 1;
    for (int16_t& v : noise) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(s >> 16) - 32768);
    }
    for (int rate : {10000, 15000, 24000, 32000}) {
        SCOPED_TRACE(rate);
        webrtc::VoEHost::ClearDevices();
        webrtc::VoEHost::AddMemoryMicrophone(noise.data(), static_cast<int>(noise.size()), true);
        PacketLog log(40);  // outlives the engine that calls it
        Engine e;
        StartSending(e, log, e.ListCodec(103, rate));
        ASSERT_TRUE(log.WaitFor(40));
        int largest = 0;
        for (const auto& p : log.Packets()) {
            EXPECT_NE(13, PayloadLength(p));
            largest = std::max(largest, PayloadLength(p));
        }
        EXPECT_LE(largest, 128);
        EXPECT_GT(largest, rate * 3 / 100 / 8 / 2) << "the rate is used, not ignored";
    }
}

// With voice activity detection, silence goes out as 13-byte silence
// descriptors under 103, every frame, and speech that follows opens a new
// talkspurt with the marker bit.
TEST_F(EngineSendTest, SilenceGoesOutAsDescriptorsUnderVad) {
    std::vector<int16_t> mic(16000, 0);  // 0.5 s silence, 0.5 s tone
    for (size_t i = 8000; i < mic.size(); ++i) mic[i] = static_cast<int16_t>(8000 * std::sin(i * 0.17));
    webrtc::VoEHost::AddSilenceMicrophone();
    const int device = webrtc::VoEHost::AddMemoryMicrophone(mic.data(), static_cast<int>(mic.size()), false);
    PacketLog log(33);  // outlives the engine that calls it
    Engine e;
    StartSending(e, log, e.ListCodec(103, 15000), true, device);
    ASSERT_TRUE(log.WaitFor(33));
    const auto packets = log.Packets();
    std::string pattern;
    for (const auto& p : packets) pattern += PayloadLength(p) == 13 ? 's' : (Marker(p) ? 'M' : 'v');
    SCOPED_TRACE(pattern);
    int sids = 0, speech = 0, markers = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        EXPECT_EQ(103, PayloadType(p));
        EXPECT_EQ(Timestamp(packets[0]) + 480u * i, Timestamp(p)) << "every frame goes out";
        if (PayloadLength(p) == 13) {
            ++sids;
            EXPECT_EQ(0, speech) << "silence comes first";
            EXPECT_FALSE(Marker(p));
        } else {
            if (Marker(p)) ++markers;
            EXPECT_EQ(speech == 0, Marker(p)) << i;
            ++speech;
        }
    }
    EXPECT_GE(sids, 14);  // 16.7 frames of silence, less the VAD's hangover
    EXPECT_GE(speech, 14);
    EXPECT_EQ(1, markers);
}

// The end of a word is not cut, and silence follows it soon: after the
// last frame with the tone in it, 8 frames still go out coded as speech,
// then silence descriptors only. Of the 8, 6 are the preprocessor's speech
// probability falling below the threshold in digital silence, one the
// processor's 30 ms of hangover and one the channel's frame of hangover
// (either hangover lost shows as 7). The tone ends at a frame's end or in
// the middle of the frame.
TEST_F(EngineSendTest, SpeechEndsWithAHangoverFrameOnTheWire) {
    for (const int toneSamples : {24 * 480, 23 * 480 + 240}) {
        SCOPED_TRACE(toneSamples);
        webrtc::VoEHost::ClearDevices();
        std::vector<int16_t> mic(54 * 480, 0);  // the tone, then silence
        for (int i = 0; i < toneSamples; ++i) mic[i] = static_cast<int16_t>(8000 * std::sin(i * 0.17));
        webrtc::VoEHost::AddSilenceMicrophone();
        const int device = webrtc::VoEHost::AddMemoryMicrophone(mic.data(), static_cast<int>(mic.size()), false);
        PacketLog log(40);  // outlives the engine that calls it
        Engine e;
        StartSending(e, log, e.ListCodec(103, 15000), true, device);
        ASSERT_TRUE(log.WaitFor(40));
        const auto packets = log.Packets();
        std::string pattern;
        for (const auto& p : packets) pattern += PayloadLength(p) == 13 ? 's' : 'v';
        EXPECT_EQ(std::string(24 + 8, 'v') + std::string(8, 's'), pattern)
            << "v: coded as speech, s: a silence descriptor; frame k is the k-th character";
    }
}

// Without voice activity detection silence is coded like speech: no frame
// is a silence descriptor.
TEST_F(EngineSendTest, WithoutVadSilenceIsCodedAsSpeech) {
    webrtc::VoEHost::AddSilenceMicrophone();
    PacketLog log(20);  // outlives the engine that calls it
    Engine e;
    StartSending(e, log, e.ListCodec(103, 15000), false);
    ASSERT_TRUE(log.WaitFor(20));
    for (const auto& p : log.Packets()) EXPECT_NE(13, PayloadLength(p));
}

// The narrowband codecs: 30 ms at 8 kHz per packet, 240 timestamp units
// apart; with VAD, silence as RFC 3389 comfort noise under 13 carrying the
// noise level.
TEST_F(EngineSendTest, NarrowbandCodecsAndComfortNoise) {
    struct Row {
        const char* name;
        int pltype;
        bool vad;
        bool silentMic;
        int expectPt;
        int minLength;
        int maxLength;
    } rows[] = {
        {"PCMU", 0, false, false, 0, 240, 240},
        {"PCMA", 8, false, false, 8, 240, 240},
        {"PCMU in silence with VAD", 0, true, true, 13, 1, 11},
        {"CN as the send codec", 13, false, false, 13, 1, 11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        webrtc::VoEHost::ClearDevices();
        if (r.silentMic)
            webrtc::VoEHost::AddSilenceMicrophone();
        else
            webrtc::VoEHost::AddToneMicrophone(300, 6000);
        PacketLog log(10);  // outlives the engine that calls it
        Engine e;
        StartSending(e, log, e.ListCodec(r.pltype), r.vad);
        ASSERT_TRUE(log.WaitFor(10));
        const auto packets = log.Packets();
        for (size_t i = 2; i < packets.size(); ++i) {  // past the VAD's hangover
            const auto& p = packets[i];
            EXPECT_EQ(r.expectPt, PayloadType(p));
            EXPECT_GE(PayloadLength(p), r.minLength);
            EXPECT_LE(PayloadLength(p), r.maxLength);
            EXPECT_EQ(Timestamp(packets[0]) + 240u * i, Timestamp(p));
        }
        if (r.expectPt == 13) {
            const auto& p = packets.back();
            const int level = p[12] & 0x7f;
            // A sine of peak 6000 is 20 log10(6000 / 32768) - 3 = -17.7 dBov.
            EXPECT_EQ(r.silentMic ? 127 : 18, level) << "-dBov of the microphone";
        }
    }
}

// Each channel has its own SSRC and sequence; StopSend stops the packets.
TEST_F(EngineSendTest, ChannelsSendApartAndStopSendStops) {
    webrtc::VoEHost::AddToneMicrophone(440, 8000);
    PacketLog a(20), b(20);  // outlives the engine that calls it
    Engine e;
    ASSERT_EQ(0, e.base->Init());
    const int ch1 = e.base->CreateChannel(), ch2 = e.base->CreateChannel();
    ASSERT_NE(ch1, ch2);
    for (int ch : {ch1, ch2}) ASSERT_EQ(0, e.codec->SetSendCodec(ch, e.ListCodec(0)));
    ASSERT_EQ(0, e.network->RegisterExternalTransport(ch1, a));
    ASSERT_EQ(0, e.network->RegisterExternalTransport(ch2, b));
    EXPECT_EQ(-1, e.network->RegisterExternalTransport(ch1, b)) << "one transport per channel";
    ASSERT_EQ(0, e.base->StartSend(ch1));
    ASSERT_EQ(0, e.base->StartSend(ch2));
    ASSERT_TRUE(a.WaitFor(20));
    ASSERT_TRUE(b.WaitFor(20));
    EXPECT_NE(Ssrc(a.Packets()[0]), Ssrc(b.Packets()[0]));
    ASSERT_EQ(0, e.base->StopSend(ch1));
    ASSERT_TRUE(RunTicks(2));  // a packet taken before the stop may still go
    const size_t calls = a.Calls();
    ASSERT_TRUE(RunTicks(30));
    EXPECT_EQ(calls, a.Calls());
}

// The real-time clock (the default) drives the same path; nothing here
// depends on how fast it goes.
TEST(EngineRealTimeTest, PacketsFlowOnTheWallClock) {
    webrtc::VoEHost::ClearDevices();
    webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
    webrtc::VoEHost::AddToneMicrophone(440, 8000);
    PacketLog log(5);  // outlives the engine that calls it
    Engine e;
    ASSERT_EQ(0, e.base->Init());
    const int ch = e.base->CreateChannel();
    ASSERT_EQ(0, e.codec->SetSendCodec(ch, e.ListCodec(0)));
    ASSERT_EQ(0, e.network->RegisterExternalTransport(ch, log));
    ASSERT_EQ(0, e.base->StartSend(ch));
    ASSERT_TRUE(log.WaitFor(5));
    const auto packets = log.Packets();
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_EQ(Timestamp(packets[0]) + 240u * i, Timestamp(packets[i]));
    webrtc::VoEHost::ClearDevices();
}

// On the real-time clock the media thread wakes once per 30 ms frame with
// three ticks per wake, and once per packet of two frames with six or, on
// devices the host registered, by default; each wake ends where a frame (a
// pair) is complete, so the first frame of a pair never waits for a later
// wake. Counted, not timed: a busy machine delays wakes but does not add
// any.
TEST(EngineRealTimeTest, WakesOncePerFrameOrOncePerPair) {
    const struct {
        unsigned int ticksPerWake;
        unsigned int framesPerWake;
    } rows[] = {{3, 1}, {6, 2}, {0, 2}};
    for (const auto& row : rows) {
        webrtc::VoEHost::ClearDevices();
        webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
        webrtc::VoEHost::SetTicksPerWake(row.ticksPerWake);
        webrtc::VoEHost::AddToneMicrophone(440, 8000);
        webrtc::VoEHost::AddNullSpeaker();  // not the sound server's default
        struct WakeLog : webrtc::Transport {
            std::mutex mutex;
            std::condition_variable done;
            std::vector<unsigned int> wakes;  // GetClockWakes at each packet
            int SendPacket(int, const void*, int len) override {
                const unsigned int w = webrtc::VoEHost::GetClockWakes();
                std::lock_guard<std::mutex> lock(mutex);
                wakes.push_back(w);
                done.notify_all();
                return len;
            }
            int SendRTCPPacket(int, const void*, int len) override { return len; }
        } log;  // outlives the engine that calls it
        Engine e;
        ASSERT_EQ(0, e.base->Init());
        const int ch = e.base->CreateChannel();
        ASSERT_EQ(0, e.codec->SetSendCodec(ch, e.ListCodec(0)));
        ASSERT_EQ(0, e.network->RegisterExternalTransport(ch, log));
        ASSERT_EQ(0, e.base->StartSend(ch));
        std::vector<unsigned int> wakes;
        {
            std::unique_lock<std::mutex> lock(log.mutex);
            ASSERT_TRUE(log.done.wait_for(lock, std::chrono::seconds(60), [&] { return log.wakes.size() >= 14; }));
            wakes = log.wakes;
        }
        e.Delete();
        webrtc::VoEHost::SetTicksPerWake(0);
        // The wake that was under way at StartSend may split the first pair.
        const size_t n = row.framesPerWake;
        for (size_t i = 2; i + n < 14; i += n) {
            for (size_t k = 1; k < n; ++k)
                EXPECT_EQ(wakes[i], wakes[i + k]) << "frames " << i << " and " << i + k << " leave in one wake";
            EXPECT_EQ(wakes[i] + 1, wakes[i + n]) << row.ticksPerWake << " ticks per wake, frame " << i + n;
        }
    }
    webrtc::VoEHost::ClearDevices();
}

// After a pause the library starts its pairs anew: once a pair of level 0
// has gone (two silence descriptors, or frames of digital silence), it
// drops silence descriptors unseen and pairs the next frame that is not
// one with the frame after it. With a wake per packet the frame that
// completes a pair must still end its wake, or the packet waits for the
// rest of the wake (30 ms) in the library. The transport pairs the frames
// by the library's rule, with the frame levels from a recording processor
// as the library's tap measures them, over talkspurts whose pauses differ
// by one frame each, so that the pairs start on either parity.
TEST(EngineRealTimeTest, APairLeavesAsSoonAsItIsCompleteAfterAPause) {
    webrtc::VoEHost::ClearDevices();
    webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
    webrtc::VoEHost::SetTicksPerWake(6);
    std::vector<int16_t> signal;
    for (int pauseMs : {330, 360, 390, 420}) {
        for (int i = 0; i < 16 * 450; ++i)
            signal.push_back(static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / 16000.0)));
        signal.insert(signal.end(), static_cast<size_t>(16 * pauseMs), 0);
    }
    const int mic = webrtc::VoEHost::AddMemoryMicrophone(signal.data(), static_cast<int>(signal.size()), true);
    webrtc::VoEHost::AddNullSpeaker();
    struct Library : webrtc::Transport, webrtc::VoEMediaProcess {
        std::mutex mutex;
        std::condition_variable done;
        uint32_t stored = 0;  // sum of squares of the blocks since the last measure, as it wraps
        bool open = false, firstSilent = false, silent = false;
        struct Frame {
            unsigned int wake;
            bool completesPair;
        };
        std::vector<Frame> frames;  // every frame the engine sent
        unsigned int pairs = 0;
        void Process(int, webrtc::ProcessingTypes, int16_t audio[], int length, int, bool) override {
            std::lock_guard<std::mutex> lock(mutex);
            for (int i = 0; i < length; ++i) stored += static_cast<uint32_t>(audio[i] * audio[i]);
        }
        int SendPacket(int, const void*, int len) override {
            const unsigned int wake = webrtc::VoEHost::GetClockWakes();
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back({wake, false});
            const bool sid = len - 12 == 13;
            if (silent && sid) return len;  // dropped unseen, the store kept
            silent = false;
            const bool levelZero = sid || std::sqrt(static_cast<double>(stored)) / 20 < 1;
            stored = 0;
            if (!open) {
                open = true;
                firstSilent = levelZero;
                return len;
            }
            open = false;
            silent = firstSilent && levelZero;
            frames.back().completesPair = true;
            ++pairs;
            done.notify_all();
            return len;
        }
        int SendRTCPPacket(int, const void*, int len) override { return len; }
    } library;  // outlives the engine that calls it
    Engine e;
    ASSERT_EQ(0, e.base->Init());
    const int ch = e.base->CreateChannel();
    ASSERT_EQ(0, e.codec->SetSendCodec(ch, e.ListCodec(103)));
    ASSERT_EQ(0, e.codec->SetVADStatus(ch, true));
    ASSERT_EQ(0, e.network->RegisterExternalTransport(ch, library));
    ASSERT_EQ(0, e.media->RegisterExternalMediaProcessing(ch, webrtc::kRecordingPerChannel, library));
    ASSERT_EQ(0, e.hardware->SetRecordingDevice(mic));
    ASSERT_EQ(0, e.base->StartSend(ch));
    // Four talkspurts and their pauses: about 3.1 s of call.
    std::vector<Library::Frame> frames;
    {
        std::unique_lock<std::mutex> lock(library.mutex);
        ASSERT_TRUE(library.done.wait_for(lock, std::chrono::seconds(60), [&] { return library.pairs >= 32; }));
        frames = library.frames;
    }
    e.Delete();
    webrtc::VoEHost::SetTicksPerWake(0);
    webrtc::VoEHost::ClearDevices();
    // The wake that was under way at StartSend may hold the first pair.
    unsigned int pairs = 0;
    for (size_t i = 2; i + 1 < frames.size(); ++i) {
        if (!frames[i].completesPair) continue;
        ++pairs;
        EXPECT_LT(frames[i].wake, frames[i + 1].wake) << "frame " << i << " of " << frames.size();
    }
    EXPECT_GE(pairs, 30u);
}

}  // namespace
}  // namespace voetest
