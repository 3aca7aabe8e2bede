// The call's network side: one UDP socket bound to the local endpoint.
// Outgoing, it is the library's IVETransport: every SendVoicePacket becomes
// one datagram to the peer, through the fault simulator and, when that holds
// datagrams back, a sender thread of its own. Incoming, a receive thread
// hands every datagram from the peer to a handler.
//
// SendVoicePacket runs on the voice engine's sending thread with the engine
// lock held, so it only copies, counts and queues: it never calls into the
// library and never waits for anything that the application holds while it
// calls the library.
#ifndef VOICECALL_CUDPTRANSPORT_H
#define VOICECALL_CUDPTRANSPORT_H

#include <rtvoice/IVoiceEngine.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CCallOptions.h"
#include "CFaultSimulator.h"
#include "CSocket.h"
#include "CWireMeter.h"

class CUdpTransport : public IVETransport {
public:
    using Clock = std::chrono::steady_clock;
    using Handler = std::function<void(const uint8_t* data, size_t length)>;

    struct SendEvent {
        double seconds;       // since the transport was opened
        unsigned short level; // as SendVoicePacket delivered it
    };

    struct SendFigures {
        CWireMeter sent;           // what went out on the socket
        uint64_t offered = 0;      // SendVoicePacket calls
        uint64_t dropped = 0;      // by the simulated loss
        uint64_t reordered = 0;
        uint64_t sendErrors = 0;
        unsigned short lastLevel = 0;
    };

    struct ReceiveFigures {
        uint64_t datagrams = 0;
        uint64_t bytes = 0;
        uint64_t foreign = 0;    // from another address than the peer
        uint64_t oversized = 0;  // larger than any RTP packet of the call
        // The first few other senders, for the warning and the summary.
        static constexpr size_t kForeignKept = 4;
        std::vector<CSocketAddress> foreignSenders;
        Clock::time_point lastFromPeer{};  // when datagrams > 0
    };

    CUdpTransport(const CFaultSettings& faults, uint64_t seed);
    ~CUdpTransport();
    CUdpTransport(const CUdpTransport&) = delete;
    CUdpTransport& operator=(const CUdpTransport&) = delete;

    // Binds the socket; false with a message when that is not possible.
    bool Open(const CEndpoint& local, const CEndpoint& remote, std::string& error);
    // Logs every datagram sent to this file; false when it cannot be created.
    bool DumpTo(const std::string& path, std::string& error);

    void StartReceiving(Handler handler);
    // Stops both threads; queued datagrams that are not yet due are sent
    // at once, so a delayed tail still arrives.
    void Stop();

    // Sends a datagram of voicecall's own (the hang-up) to the peer at
    // once, past the simulated faults, the counts and the dump.
    bool SendControl(const std::vector<uint8_t>& bytes);
    // The peer's address as the socket uses it, and the bound one.
    const CSocketAddress& Peer() const { return peer_; }
    const CSocketAddress& Local() const { return local_; }

    int RTVOICE_METHOD SendVoicePacket(int channel, const void* data, int length,
                                       unsigned short level) override;

    // The moment Open succeeded; SendEvent times count from it.
    Clock::time_point Opened() const { return opened_; }
    SendFigures Sent() const;
    ReceiveFigures Received() const;
    std::vector<SendEvent> SendEvents() const;

private:
    struct Pending {
        std::vector<uint8_t> bytes;
    };

    void Transmit(const uint8_t* data, size_t length);
    void SenderLoop();
    void ReceiverLoop();
    double Since(Clock::time_point t) const;

    CSocket socket_;
    CSocketAddress peer_;
    CSocketAddress local_;
    Clock::time_point opened_;
    CFaultSimulator faults_;
    bool immediate_;

    mutable std::mutex mutex_;  // figures, queue, dump file
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Pending> queue_;
    SendFigures sendFigures_;
    ReceiveFigures receiveFigures_;
    std::vector<SendEvent> sendEvents_;
    FILE* dump_ = nullptr;

    std::atomic<bool> running_{false};
    std::thread sender_;
    std::thread receiver_;
    Handler handler_;
};

#endif  // VOICECALL_CUDPTRANSPORT_H
