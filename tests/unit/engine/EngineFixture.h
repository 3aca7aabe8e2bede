// A bound engine on the scripted fake, with the process's tap in place, for
// tests of single engine operations. EngineProbe opens the protected fields
// to the tests.
#ifndef TESTS_UNIT_ENGINE_ENGINEFIXTURE_H
#define TESTS_UNIT_ENGINE_ENGINEFIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/CKovoWebRtcEngine.h"
#include "engine/CKovoWebRtc_media_process.h"
#include "fake/FakeVoiceEngine.h"

using Calls = std::vector<std::string>;

class EngineProbe : public CKovoWebRtcEngine {
public:
    using CKovoWebRtcEngine::codec;
    using CKovoWebRtcEngine::framePairing;
    using CKovoWebRtcEngine::localSSRC;
    using CKovoWebRtcEngine::mainChannel;
    using CKovoWebRtcEngine::pairBuffer;
    using CKovoWebRtcEngine::pairCount;
    using CKovoWebRtcEngine::pairFirstLength;
    using CKovoWebRtcEngine::pairLevel;
    using CKovoWebRtcEngine::pairSilent;
    using CKovoWebRtcEngine::playoutDevice;
    using CKovoWebRtcEngine::receiveBlocked;
    using CKovoWebRtcEngine::recordingDevice;
    using CKovoWebRtcEngine::sendBlocked;
    using CKovoWebRtcEngine::sidLength;
    using CKovoWebRtcEngine::transport;
    using CKovoWebRtcEngine::voeBase;
    using CKovoWebRtcEngine::voeCodec;
    using CKovoWebRtcEngine::voeNetwork;
    using CKovoWebRtcEngine::voeVolumeControl;
    using CKovoWebRtcEngine::voiceEngine;
    using CKovoWebRtcEngine::lock;
};

// An application transport that only counts what it is given.
class CountingTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int, const void*, int, unsigned short) override {
        ++packets;
        return 0;
    }
    int packets = 0;
};

inline webrtc::CodecInst MakeCodec(int pltype, const char* name, int plfreq, int pacsize, int rate) {
    webrtc::CodecInst codec;
    memset(&codec, 0, sizeof(codec));
    codec.pltype = pltype;
    strncpy(codec.plname, name, sizeof(codec.plname));
    codec.plfreq = plfreq;
    codec.pacsize = pacsize;
    codec.channels = 1;
    codec.rate = rate;
    return codec;
}

// The request the application passes: only its payload type matters.
inline CodecInst Request(int pltype) {
    CodecInst codec;
    memset(&codec, 0, sizeof(codec));
    codec.pltype = pltype;
    return codec;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Control().Reset();
        ASSERT_EQ(sharedTap, nullptr);
        tap = new CKovoWebRtc_media_process();
        sharedTap = tap;
        engine.reset(new EngineProbe());
        ASSERT_EQ(engine->BindVoiceEngine(), RTV_OK);
        tap->SetEngine(engine.get());
        fake::Control().ClearCalls();
    }

    void TearDown() override {
        engine->ReleaseVoiceEngine();
        engine.reset();
        sharedTap = nullptr;
        delete tap;
    }

    // Init with the application transport; the calls it made are forgotten.
    void Start() {
        ASSERT_EQ(engine->Init(&application), RTV_OK);
        fake::Control().ClearCalls();
    }

    // Start, then a main channel from the fake numbered `channel`.
    void StartWithChannel(int channel) {
        Start();
        fake::Control().SetNextChannel(channel);
        ASSERT_EQ(engine->CreateChannel(), channel);
        fake::Control().ClearCalls();
    }

    // A block of 160 samples all of one value, handed to the tap as the
    // voice engine would.
    void FeedTap(int channel, int16_t value) {
        std::vector<int16_t> block(CKovoWebRtc_media_process::kFrameSamples, value);
        tap->Process(channel, webrtc::kRecordingPerChannel, block.data(),
                     static_cast<int>(block.size()), 16000, false);
    }

    static Calls CallsMade() { return fake::Control().Calls(); }

    CountingTransport application;
    CKovoWebRtc_media_process* tap = nullptr;
    std::unique_ptr<EngineProbe> engine;
};

#endif  // TESTS_UNIT_ENGINE_ENGINEFIXTURE_H
