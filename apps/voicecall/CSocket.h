// A UDP socket over IPv4, the one network piece voicecall needs: BSD
// sockets on Linux, Winsock on Windows (CSocket_posix.cpp,
// CSocket_windows.cpp). Addresses and ports are in host byte order.
#ifndef VOICECALL_CSOCKET_H
#define VOICECALL_CSOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>

struct CSocketAddress {
    uint32_t address = 0;  // 0x7f000001 is 127.0.0.1
    uint16_t port = 0;
    bool operator==(const CSocketAddress& o) const { return address == o.address && port == o.port; }
    bool operator!=(const CSocketAddress& o) const { return !(*this == o); }
    std::string ToString() const
    {
        return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
               std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255) + ":" +
               std::to_string(port);
    }
};

class CSocket {
public:
    CSocket() = default;
    ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Dotted IPv4 text ("127.0.0.1") to an address; false for anything else.
    static bool ParseIPv4(const std::string& text, uint32_t& address);
    // Whether the machine has a route to the peer (connecting a UDP socket
    // sends nothing but fails at once when there is none); reason says why not.
    static bool Routable(const CSocketAddress& peer, std::string& reason);

    // A UDP socket bound to local; false with the reason in error
    // ("cannot create a UDP socket: ...", "cannot bind 127.0.0.1:5004: ...").
    bool Open(const CSocketAddress& local, std::string& error);
    bool IsOpen() const;
    void Close();

    // True when the whole datagram went out.
    bool SendTo(const uint8_t* data, size_t length, const CSocketAddress& peer);
    // Waits at most timeoutMs for a datagram; true when one is there.
    bool WaitReadable(int timeoutMs);
    // Makes a ReceiveFrom that blocks in another thread return, and every
    // later one return at once or with a datagram; sending still works.
    void InterruptReceive();
    // Blocks until a datagram comes, then reads it into buffer: its full length (more than capacity
    // when it was cut), or -1 for an error (an ICMP error of an earlier
    // send, an interrupt).
    long ReceiveFrom(uint8_t* buffer, size_t capacity, CSocketAddress& from);

private:
    // int on Linux, SOCKET (an unsigned integer of pointer size) on Windows.
    intptr_t handle_ = -1;
};

#endif  // VOICECALL_CSOCKET_H
