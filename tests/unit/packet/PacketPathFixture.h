// An engine on the scripted fake, started as an application starts a call
// (Init, main channel, StartSend, StartPlayout), with a transport that
// records every packet the outgoing path hands to the application. Packets
// and audio arrive through the fake, as the voice engine's threads deliver
// them.
#ifndef TESTS_UNIT_PACKET_PACKETPATHFIXTURE_H
#define TESTS_UNIT_PACKET_PACKETPATHFIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdint.h>
#include <vector>

#include "engine/CKovoWebRtcEngine.h"
#include "engine/CKovoWebRtc_media_process.h"
#include "fake/FakeVoiceEngine.h"

namespace packet_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n payload bytes from..from+n-1 (mod 256), so that every frame is told
// apart by its bytes.
inline Bytes Payload(int n, uint8_t from)
{
    Bytes out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(from + i);
    }
    return out;
}

// A packet as the voice engine sends it: 12-byte header with its own SSRC
// 0x11111111, no CSRC, no extension.
inline Bytes Rtp(uint16_t sequenceNumber, uint32_t timestamp, const Bytes& payload,
                 uint8_t byte1 = 0x67)
{
    Bytes header = {
        0x80, byte1, static_cast<uint8_t>(sequenceNumber >> 8), static_cast<uint8_t>(sequenceNumber),
        static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
        static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
        0x11, 0x11, 0x11, 0x11,
    };
    return Concat(header, payload);
}

class PathProbe : public CKovoWebRtcEngine {
public:
    using CKovoWebRtcEngine::codec;
    using CKovoWebRtcEngine::framePairing;
    using CKovoWebRtcEngine::pairCount;
    using CKovoWebRtcEngine::pairFirstLength;
    using CKovoWebRtcEngine::pairLevel;
    using CKovoWebRtcEngine::pairSilent;
    using CKovoWebRtcEngine::sidLength;
    using CKovoWebRtcEngine::ResetPairing;
};

struct Delivery {
    int channel;
    Bytes bytes;
    unsigned level;
};

class RecordingTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int channel, const void* data, int length,
                                       unsigned short level) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            deliveries_.push_back({channel, Bytes(bytes, bytes + length), level});
            hook = hook_;
        }
        if (hook) {
            hook();
        }
        return 0;
    }

    std::vector<Delivery> Take()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<Delivery> out;
        out.swap(deliveries_);
        return out;
    }

    // Run inside SendVoicePacket, with the engine lock held.
    void SetHook(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        hook_ = std::move(hook);
    }

private:
    std::mutex mutex_;
    std::vector<Delivery> deliveries_;
    std::function<void()> hook_;
};

class PacketPathTest : public ::testing::Test {
protected:
    static constexpr int kChannel = 2;
    static constexpr uint32_t kLocalSSRC = 0xCAFEF00Du;

    void SetUp() override
    {
        fake::Control().Reset();
        ASSERT_EQ(nullptr, sharedTap);
        tap = new CKovoWebRtc_media_process();
        sharedTap = tap;
        engine.reset(new PathProbe());
        ASSERT_EQ(RTV_OK, engine->BindVoiceEngine());
        tap->SetEngine(engine.get());
        ASSERT_EQ(RTV_OK, engine->Init(&application));
        fake::Control().SetNextChannel(kChannel);
        ASSERT_EQ(kChannel, engine->CreateChannel());
        ASSERT_EQ(RTV_OK, engine->StartSend());
        ASSERT_EQ(RTV_OK, engine->StartPlayout(kChannel));
        ASSERT_EQ(RTV_OK, engine->SetLocalSSRC(kLocalSSRC));
        ASSERT_EQ(13, engine->sidLength.load());
        fake::Control().ClearCalls();
        fake::Control().ClearReceived();
    }

    void TearDown() override
    {
        if (engine) {
            engine->ReleaseVoiceEngine();
            engine.reset();
        }
        sharedTap = nullptr;
        delete tap;
    }

    // frames blocks of 160 samples of one value, through the voice
    // engine's capture callback.
    void Audio(int frames, int16_t value, int channel = kChannel)
    {
        std::vector<int16_t> block(CKovoWebRtc_media_process::kFrameSamples, value);
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(fake::Control().DeliverAudio(channel, block.data(),
                                                     static_cast<int>(block.size())));
        }
    }

    // A packet from the voice engine's send thread to its transport.
    void Send(const Bytes& packet, int channel = kChannel)
    {
        ASSERT_EQ(0, fake::Control().DeliverPacket(channel, packet.data(),
                                                   static_cast<int>(packet.size())));
    }

    int Receive(const Bytes& packet)
    {
        return engine->ReceivePacket(kChannel, packet.data(), static_cast<int>(packet.size()));
    }

    // The byte strings handed to VoENetwork::ReceivedRTPPacket, in order.
    static std::vector<Bytes> ReceivedBytes()
    {
        std::vector<Bytes> out;
        for (const fake::ReceivedPacket& packet : fake::Control().Received()) {
            EXPECT_EQ(kChannel, packet.channel);
            out.push_back(Bytes(packet.bytes.begin(), packet.bytes.end()));
        }
        return out;
    }

    RecordingTransport application;
    CKovoWebRtc_media_process* tap = nullptr;
    std::unique_ptr<PathProbe> engine;
};

}  // namespace packet_test

#endif  // TESTS_UNIT_PACKET_PACKETPATHFIXTURE_H
