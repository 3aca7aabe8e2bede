// One end of a call: sets up the devices and the library, carries the call
// for the requested time while showing its status, then tears everything
// down and reports what happened.
//
// The library wants one caller at a time, so every call into the façade,
// from the main thread and from the receive thread, is made under
// facadeMutex_. The transport's SendVoicePacket never takes that mutex.
#ifndef VOICECALL_CVOICECALL_H
#define VOICECALL_CVOICECALL_H

#include <rtvoice/IVoiceEngine.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CCallData.h"
#include "CCallOptions.h"
#include "CSoundDevices.h"
#include "CFrameSequence.h"
#include "CRtcpBye.h"

class CStatusLine;
struct CStatusFigures;
class CUdpTransport;

class CVoiceCall {
public:
    explicit CVoiceCall(const CCallOptions& options);
    // 0 after a call; 1 when it could not be set up (the message is printed).
    int Run();
    // Ctrl-C and SIGTERM end the call early but still tear down, report and
    // close the recordings properly.
    static void EndEarlyOnSignals();

private:
    struct ReceiveCounts {
        uint64_t delivered = 0;  // ReceivePacket gave 0
        uint64_t refused = 0;    // ReceivePacket gave 10001
        uint64_t other = 0;      // any other result
    };

    struct Outcome;

    enum class EndReason { kDuration, kInterrupted, kHungUp, kPeerSilent };

    bool PrepareMicrophone(std::string& error);
    bool SetUpEngine(CUdpTransport& transport, std::string& error);
    void TearDownEngine();
    // The call while it runs: status line, receive levels, the warning
    // about a peer that is not there; returns why it ended.
    EndReason CarryCall(CUdpTransport& transport, std::chrono::steady_clock::time_point started,
                        CStatusLine& status, CCallData::Series& receiveLevels);
    // The live line's figures now; level is the receive level just read.
    CStatusFigures Figures(CUdpTransport& transport, double elapsed, unsigned level);
    void WarnNothingValid(const CUdpTransport& transport);
    std::string EndText(EndReason reason) const;
    void PrintSummary(const Outcome& outcome);
    // The data files and the picture: 0, or 1 when one cannot be written.
    int WriteData(const Outcome& outcome);
    void OnDatagram(const uint8_t* data, size_t length);
    int Fail(const std::string& message);
    // Finds the sound devices of --mic / --speaker and names the devices.
    bool PickSoundDevices(std::string& error);
    static bool StopRequested();

    CCallOptions options_;
    uint64_t seed_ = 0;
    uint32_t ssrc_ = 0;
    std::string micPath_;         // the file the microphone plays
    bool micIsTemporary_ = false;
    std::string recordPath_;      // where the playout is recorded, if anywhere
    std::string dataPrefix_;

    std::mutex facadeMutex_;
    IVoiceEngine* engine_ = nullptr;
    int channel_ = -1;
    bool sending_ = false;
    ReceiveCounts receiveCounts_;
    CFrameSequence receivedFrames_;  // pairs that arrived, for the frames lost
    // The stream the peer sends (the SSRC of the last pair ReceivePacket
    // took), against which a hang-up is checked; its hang-up, when it came.
    bool peerSsrcKnown_ = false;
    uint32_t peerSsrc_ = 0;
    bool hungUp_ = false;
    CByeInfo bye_;
    uint64_t controlIgnored_ = 0;  // RTCP datagrams that were no valid hang-up
    // Every RTCP datagram from the peer: not voice, so not in the counts of
    // datagrams received.
    uint64_t controlReceived_ = 0;
    uint64_t controlBytes_ = 0;

    // Wakes the call's loop at once when the peer hangs up.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool woken_ = false;

    // Wire bytes at earlier status lines, for the rates of the live line.
    struct Snapshot {
        double t;
        uint64_t sent;
        uint64_t received;
    };
    std::vector<Snapshot> history_;
    unsigned receiveScale_ = 1;
    double silentSeconds_ = 0.0;  // since the last datagram of the peer (or the start)
    bool micLoops_ = false;       // the microphone file plays in a loop
    std::string codecText_;
    CDeviceEntry micDevice_;      // the sound devices picked, if any
    CDeviceEntry speakerDevice_;
    std::string devicesText_;     // what the start line and summary say
    FILE* report_ = stdout;  // start line and summary
};

#endif  // VOICECALL_CVOICECALL_H
