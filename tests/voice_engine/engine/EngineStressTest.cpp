// Callbacks never deadlock with the application. The application here
// behaves like the library: its transport's SendPacket takes the
// application's lock on the engine's send thread, and its StopSend holds
// that same lock while it calls VoEBase::StopSend and
// DeRegisterExternalTransport. The transport also loops every packet back
// into the channel from inside SendPacket, and the recording processor
// takes the lock too. Channels are started, stopped, restarted and deleted
// while packets flow; the test passes when every round completes (a
// deadlock hangs it). Run it under ThreadSanitizer as well.
#include "EngineHarness.h"
#include "platform/CriticalSection.h"

namespace voetest {
namespace {

class Application : public webrtc::Transport, public webrtc::VoEMediaProcess {
public:
    explicit Application(Engine& e) : e_(e) {}

    int SendPacket(int channel, const void* data, int len) override {
        CCriticalSectionScope scope(lock);
        packets_.fetch_add(1);
        e_.network->ReceivedRTPPacket(channel, data, static_cast<unsigned int>(len));
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
    void Process(int, webrtc::ProcessingTypes, int16_t audio[], int length, int, bool) override {
        CCriticalSectionScope scope(lock);
        if (length > 0) audio[0] = 0;
        blocks_.fetch_add(1);
    }

    // As the library's StopSend: the lock held across the engine calls.
    void StopSend(int channel) {
        CCriticalSectionScope scope(lock);
        e_.base->StopPlayout(channel);
        e_.base->StopSend(channel);
        e_.network->DeRegisterExternalTransport(channel);
    }
    void StartSend(int channel) {
        e_.network->RegisterExternalTransport(channel, *this);
        e_.base->StartSend(channel);
        e_.base->StartPlayout(channel);
    }
    // Waits for n more packets (bounded, so a stalled engine fails rather
    // than hangs the suite).
    bool WaitForPackets(int n) {
        const int start = packets_.load();
        for (int i = 0; i < 20000 && packets_.load() - start < n; ++i) SleepMs(1);
        return packets_.load() - start >= n;
    }

    CCriticalSection lock;
    std::atomic<int> packets_{0};
    std::atomic<int> blocks_{0};

private:
    Engine& e_;
};

class EngineStressTest : public FastClockTest {};

TEST_F(EngineStressTest, StartStopAndDeleteWhilePacketsFlow) {
    webrtc::VoEHost::AddToneMicrophone(300, 8000);
    Engine e;
    Application app(e);
    ASSERT_EQ(0, e.base->Init());
    const webrtc::CodecInst speech = e.ListCodec(103, 15000);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int ch = e.base->CreateChannel();
        ASSERT_GE(ch, 0);
        ASSERT_EQ(0, e.codec->SetSendCodec(ch, round % 2 ? e.ListCodec(0) : speech));
        ASSERT_EQ(0, e.media->RegisterExternalMediaProcessing(ch, webrtc::kRecordingPerChannel, app));
        app.StartSend(ch);
        ASSERT_TRUE(app.WaitForPackets(3));
        app.StopSend(ch);
        app.StartSend(ch);  // restart
        ASSERT_TRUE(app.WaitForPackets(3));
        if (round % 3 == 0) {
            // Deleted while sending, as a channel of a dropped call.
            ASSERT_EQ(0, e.base->DeleteChannel(ch));
        } else {
            app.StopSend(ch);
            e.media->DeRegisterExternalMediaProcessing(ch, webrtc::kRecordingPerChannel);
            ASSERT_EQ(0, e.base->DeleteChannel(ch));
        }
    }
    EXPECT_GT(app.blocks_.load(), 0);
    e.Delete();  // joins with a channel's worth of callbacks possibly in flight
}

}  // namespace
}  // namespace voetest
