// CSocket with Winsock (Windows).
#include "CSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "CSockaddr.h"

using csockaddr::FromSockaddr;
using csockaddr::Sockaddr;
using csockaddr::ToSockaddr;

namespace {

// Winsock is started once for the process, at the first socket, and left
// running until the process ends.
bool StartWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string LastError()
{
    const int code = WSAGetLastError();
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code),
                   0, text, sizeof text, nullptr);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        message = "Winsock error " + std::to_string(code);
    return message;
}

SOCKET Handle(intptr_t h)
{
    return static_cast<SOCKET>(h);
}

}  // namespace

CSocket::~CSocket()
{
    Close();
}

bool CSocket::Resolve(const std::string& host, uint16_t port, std::vector<CSocketAddress>& addresses,
                      std::string& error)
{
    if (!StartWinsock()) {
        error = "cannot start Winsock";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        error = "cannot resolve '" + host + "': " + LastError();
        return false;
    }
    addresses.clear();
    for (const addrinfo* i = found; i != nullptr; i = i->ai_next) {
        CSocketAddress a;
        if (!FromSockaddr(i->ai_addr, static_cast<int>(i->ai_addrlen), a))
            continue;
        bool seen = false;
        for (const CSocketAddress& b : addresses)
            seen = seen || b == a;
        if (!seen)
            addresses.push_back(a);
    }
    freeaddrinfo(found);
    if (addresses.empty()) {
        error = "cannot resolve '" + host + "': no IPv4 or IPv6 address";
        return false;
    }
    return true;
}

bool CSocket::Routable(const CSocketAddress& peer, std::string& reason)
{
    if (!StartWinsock())
        return true;
    const SOCKET probe = socket(peer.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET)
        return true;  // cannot tell; sending will
    const Sockaddr s = ToSockaddr(peer);
    const bool routed = connect(probe, s.Get(), s.length) == 0;
    reason = routed ? "" : LastError();
    closesocket(probe);
    return routed;
}

bool CSocket::Open(const CSocketAddress& local, std::string& error)
{
    Close();
    if (!StartWinsock()) {
        error = "cannot start Winsock";
        return false;
    }
    const SOCKET s = socket(local.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        error = std::string("cannot create a UDP") + (local.ipv6 ? "/IPv6" : "") + " socket: " + LastError();
        return false;
    }
    if (local.ipv6) {
        const DWORD only = 1;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
    }
    // Without this an ICMP "port unreachable" of an earlier datagram makes
    // every later recvfrom fail with WSAECONNRESET.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12) /* SIO_UDP_CONNRESET */, &reportReset, sizeof reportReset, nullptr, 0,
             &returned, nullptr, nullptr);
    const Sockaddr a = ToSockaddr(local);
    if (bind(s, a.Get(), a.length) != 0) {
        error = "cannot bind " + local.ToString() + ": " + LastError();
        closesocket(s);
        return false;
    }
    handle_ = static_cast<intptr_t>(s);
    ipv6_ = local.ipv6;
    return true;
}

bool CSocket::IsOpen() const
{
    return handle_ != -1;
}

void CSocket::Close()
{
    if (handle_ != -1)
        closesocket(Handle(handle_));
    handle_ = -1;
}

bool CSocket::SendTo(const uint8_t* data, size_t length, const CSocketAddress& peer)
{
    if (peer.ipv6 != ipv6_)
        return false;
    const Sockaddr s = ToSockaddr(peer);
    const int sent = sendto(Handle(handle_), reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                            s.Get(), s.length);
    return sent == static_cast<int>(length);
}

bool CSocket::WaitReadable(int timeoutMs)
{
    WSAPOLLFD pfd{};
    pfd.fd = Handle(handle_);
    pfd.events = POLLRDNORM;
    return WSAPoll(&pfd, 1, timeoutMs) > 0;
}

void CSocket::InterruptReceive()
{
    // Shutting the reading side down does not wake a blocked recvfrom in
    // Winsock: an empty datagram to the socket's own address does (to the
    // loopback address when it is bound to every address).
    if (handle_ == -1)
        return;
    sockaddr_storage self{};
    int length = sizeof self;
    if (getsockname(Handle(handle_), reinterpret_cast<sockaddr*>(&self), &length) != 0)
        return;
    if (self.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&self);
        if (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr))
            in6->sin6_addr = in6addr_loopback;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&self);
        if (in4->sin_addr.s_addr == htonl(INADDR_ANY))
            in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    sendto(Handle(handle_), "", 0, 0, reinterpret_cast<const sockaddr*>(&self), length);
}

long CSocket::ReceiveFrom(uint8_t* buffer, size_t capacity, CSocketAddress& from)
{
    sockaddr_storage s{};
    int length = sizeof s;
    const int got = recvfrom(Handle(handle_), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                             reinterpret_cast<sockaddr*>(&s), &length);
    if (!FromSockaddr(reinterpret_cast<const sockaddr*>(&s), length, from))
        from = CSocketAddress();
    if (got == SOCKET_ERROR) {
        // A datagram larger than the buffer: Winsock does not tell its
        // length, only that it was cut.
        if (WSAGetLastError() == WSAEMSGSIZE)
            return static_cast<long>(capacity) + 1;
        return -1;
    }
    return got;
}
