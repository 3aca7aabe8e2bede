// Shared by the tests that drive the shipped rtvoice library with the fake
// loaded as its voice_engine_core: an application transport that keeps what
// it is given, and the check that the fake really is the voice engine the
// library talks to.
#ifndef TESTS_FAKE_DROPINHARNESS_H
#define TESTS_FAKE_DROPINHARNESS_H

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "fake/FakeVoiceEngine.h"
#include "rtvoice/IVoiceEngine.h"

namespace fake {

// The application's side of IVETransport: keeps a copy of every packet.
class RecordingVoiceTransport : public IVETransport {
public:
    struct Packet {
        int channel;
        std::vector<unsigned char> bytes;
        unsigned short level;
    };

    int RTVOICE_METHOD SendVoicePacket(int channel, const void* data, int length,
                                       unsigned short level) override {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back({channel, std::vector<unsigned char>(bytes, bytes + length), level});
        return 0;
    }

    std::vector<Packet> Packets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }

private:
    std::mutex mutex_;
    std::vector<Packet> packets_;
};

// Empty when the library's engine start-up reached this fake; otherwise why
// not. Call right after the Init that created the engine.
inline std::string FakeNotReachedReason() {
    std::vector<std::string> calls = Control().Calls();
    if (std::find(calls.begin(), calls.end(), "VoiceEngine::Create()") != calls.end()) return std::string();
    return "rtvoice did not create its voice engine through the fake: the real voice_engine_core "
           "was loaded in its place (check LD_LIBRARY_PATH / the DLLs beside the test executable)";
}

}  // namespace fake

#endif  // TESTS_FAKE_DROPINHARNESS_H
