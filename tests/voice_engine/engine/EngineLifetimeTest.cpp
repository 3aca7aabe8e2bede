// Creation, references and deletion of the engine, and its media thread.
#include <dirent.h>

#include <fstream>
#include <string>

#include "EngineHarness.h"

namespace voetest {
namespace {

class EngineLifetimeTest : public FastClockTest {};

#if defined(__linux__)
// Media threads of the process, by the name the engine gives them. (All
// threads would count in those of the runtime, such as the one that
// ThreadSanitizer starts with the first thread of the process.)
int MediaThreads() {
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "voe-media") ++n;
    }
    closedir(dir);
    return n;
}

// The kernel lists a thread in /proc a moment longer than pthread_join
// waits for (join returns once the thread has let go of its memory, not
// once it is reaped), so a joined thread is waited for to leave the list.
// A thread that is never joined is what ThreadSanitizer reports as a leak.
bool MediaThreadsBecome(int n) {
    for (int i = 0; i < 5000 && MediaThreads() != n; ++i) SleepMs(1);
    return MediaThreads() == n;
}

// Create starts no thread, Init starts one, Delete joins it.
TEST_F(EngineLifetimeTest, ThreadRunsFromInitUntilDelete) {
    ASSERT_TRUE(MediaThreadsBecome(0)) << "the engines of earlier tests are gone";
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(0, MediaThreads());
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    ASSERT_EQ(0, base->Init());
    EXPECT_EQ(1, MediaThreads());
    ASSERT_EQ(0, base->Init()) << "again";
    EXPECT_EQ(1, MediaThreads());
    EXPECT_TRUE(webrtc::VoiceEngine::Delete(engine, true));
    EXPECT_EQ(nullptr, engine);
    EXPECT_TRUE(MediaThreadsBecome(0));
}
#endif

TEST_F(EngineLifetimeTest, ReferencesAreCountedAndDeleteRespectsThem) {
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    webrtc::VoEBase* base = webrtc::VoEBase::GetInterface(engine);
    webrtc::VoECodec* codec = webrtc::VoECodec::GetInterface(engine);
    webrtc::VoEFile* file = webrtc::VoEFile::GetInterface(engine);
    ASSERT_NE(nullptr, base);
    ASSERT_NE(nullptr, codec);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(nullptr, webrtc::VoEBase::GetInterface(nullptr));
    EXPECT_FALSE(webrtc::VoiceEngine::Delete(engine, false)) << "three references out";
    EXPECT_NE(nullptr, engine);
    EXPECT_EQ(2, base->Release());
    EXPECT_EQ(1, codec->Release());
    EXPECT_EQ(0, file->Release());
    EXPECT_EQ(-1, file->Release()) << "none left";
    EXPECT_TRUE(webrtc::VoiceEngine::Delete(engine, false));
    EXPECT_EQ(nullptr, engine);
    webrtc::VoiceEngine* none = nullptr;
    EXPECT_FALSE(webrtc::VoiceEngine::Delete(none, true));
}

// A transport that counts calls made after its engine was deleted.
class LateCallDetector : public webrtc::Transport {
public:
    int SendPacket(int, const void*, int len) override {
        if (deleted_.load()) late_.fetch_add(1);
        calls_.fetch_add(1);
        return len;
    }
    int SendRTCPPacket(int, const void*, int len) override { return len; }
    std::atomic<bool> deleted_{false};
    std::atomic<int> late_{0};
    std::atomic<int> calls_{0};
};

class LateProcessDetector : public webrtc::VoEMediaProcess {
public:
    void Process(int, webrtc::ProcessingTypes, int16_t[], int, int, bool) override {
        if (deleted_.load()) late_.fetch_add(1);
    }
    std::atomic<bool> deleted_{false};
    std::atomic<int> late_{0};
};

// Delete with sending channels still set up: when it returns, no callback
// runs any more, and the engine needed no StopSend or DeleteChannel.
TEST_F(EngineLifetimeTest, NoCallbackAfterDelete) {
    webrtc::VoEHost::AddToneMicrophone(500, 5000);
    LateCallDetector transport;
    LateProcessDetector process;
    {
        Engine e;
        ASSERT_EQ(0, e.base->Init());
        const int ch = e.base->CreateChannel();
        ASSERT_EQ(0, e.codec->SetSendCodec(ch, e.ListCodec(0)));
        ASSERT_EQ(0, e.network->RegisterExternalTransport(ch, transport));
        ASSERT_EQ(0, e.media->RegisterExternalMediaProcessing(ch, webrtc::kRecordingPerChannel, process));
        EXPECT_EQ(-1, e.media->RegisterExternalMediaProcessing(ch, webrtc::kPlaybackPerChannel, process))
            << "only recording per channel";
        ASSERT_EQ(0, e.base->StartSend(ch));
        for (int i = 0; i < 60000 && transport.calls_.load() < 20; ++i) SleepMs(1);
        e.Delete();
        transport.deleted_ = true;
        process.deleted_ = true;
    }
    SleepMs(30);
    EXPECT_GE(transport.calls_.load(), 20);
    EXPECT_EQ(0, transport.late_.load());
    EXPECT_EQ(0, process.late_.load());
}

// Terminate stops the media work and forgets the channels without waiting
// for the media thread; Init brings the engine back.
TEST_F(EngineLifetimeTest, TerminateAndInitAgain) {
    Engine e;
    ASSERT_EQ(0, e.base->Init());
    const int ch = e.base->CreateChannel();
    ASSERT_GE(ch, 1) << "channels are numbered from 1";
    ASSERT_EQ(0, e.base->Terminate());
    EXPECT_EQ(-1, e.base->StartSend(ch));
    EXPECT_EQ(-1, e.base->CreateChannel()) << "not initialised";
    ASSERT_EQ(0, e.base->Init());
    const int again = e.base->CreateChannel();
    EXPECT_NE(ch, again);
    EXPECT_EQ(0, e.base->DeleteChannel(again));
    EXPECT_EQ(-1, e.base->DeleteChannel(again));
    EXPECT_EQ(-1, e.base->Init(reinterpret_cast<webrtc::AudioDeviceModule*>(&e))) << "no external device module";
}

}  // namespace
}  // namespace voetest
