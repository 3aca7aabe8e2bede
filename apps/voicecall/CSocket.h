// A UDP socket over IPv4 or IPv6, the one network piece voicecall needs:
// BSD sockets on Linux, Winsock on Windows (CSocket_posix.cpp,
// CSocket_windows.cpp); CSocketAddress.cpp holds what both share.
#ifndef VOICECALL_CSOCKET_H
#define VOICECALL_CSOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CSocketAddress {
    bool ipv6 = false;
    uint8_t bytes[16] = {};  // network order; IPv4 in the first 4
    uint16_t port = 0;       // host order
    uint32_t scope = 0;      // IPv6 zone (a link-local address's interface)

    // An IPv4 address from its host-order number (0x7f000001 is 127.0.0.1).
    static CSocketAddress IPv4(uint32_t address, uint16_t port);
    bool operator==(const CSocketAddress& o) const;
    bool operator!=(const CSocketAddress& o) const { return !(*this == o); }
    // "127.0.0.1:5004", "[::1]:5004" (RFC 5952 form).
    std::string ToString() const;
    // The address alone, without port and brackets.
    std::string HostText() const;
    // 0.0.0.0 or ::, which can be bound but not sent to.
    bool IsUnspecified() const;
    // 255.255.255.255.
    bool IsBroadcast() const;
};

class CSocket {
public:
    CSocket() = default;
    ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // A host (an IPv4 address, an IPv6 address without brackets, or a
    // name) and a port to its UDP addresses with getaddrinfo, in the
    // resolver's order; false with the reason ("cannot resolve 'x': ...").
    static bool Resolve(const std::string& host, uint16_t port, std::vector<CSocketAddress>& addresses,
                        std::string& error);
    // Whether the machine has a route to the peer (connecting a UDP socket
    // sends nothing but fails at once when there is none); reason says why not.
    static bool Routable(const CSocketAddress& peer, std::string& reason);

    // A UDP socket of local's family bound to local (an IPv6 socket takes
    // IPv6 only); false with the reason in error ("cannot create a UDP
    // socket: ...", "cannot bind 127.0.0.1:5004: ...").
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
    bool ipv6_ = false;
};

#endif  // VOICECALL_CSOCKET_H
