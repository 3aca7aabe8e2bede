// CSocket with BSD sockets (Linux).
#include "CSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CSockaddr.h"

using csockaddr::FromSockaddr;
using csockaddr::Sockaddr;
using csockaddr::ToSockaddr;

CSocket::~CSocket()
{
    Close();
}

bool CSocket::Resolve(const std::string& host, uint16_t port, std::vector<CSocketAddress>& addresses,
                      std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve '" + host + "': " + gai_strerror(rc);
        return false;
    }
    addresses.clear();
    for (const addrinfo* i = found; i != nullptr; i = i->ai_next) {
        CSocketAddress a;
        if (!FromSockaddr(i->ai_addr, i->ai_addrlen, a))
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
    const int probe = socket(peer.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return true;  // cannot tell; sending will
    const Sockaddr s = ToSockaddr(peer);
    const bool routed = connect(probe, s.Get(), s.length) == 0;
    reason = routed ? "" : std::strerror(errno);
    close(probe);
    return routed;
}

bool CSocket::Open(const CSocketAddress& local, std::string& error)
{
    Close();
    const int fd = socket(local.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        error = std::string("cannot create a UDP") + (local.ipv6 ? "/IPv6" : "") + " socket: " + std::strerror(errno);
        return false;
    }
    if (local.ipv6) {
        const int only = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    const Sockaddr s = ToSockaddr(local);
    if (bind(fd, s.Get(), s.length) != 0) {
        error = "cannot bind " + local.ToString() + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    handle_ = fd;
    ipv6_ = local.ipv6;
    return true;
}

bool CSocket::IsOpen() const
{
    return handle_ >= 0;
}

void CSocket::Close()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
    handle_ = -1;
}

bool CSocket::SendTo(const uint8_t* data, size_t length, const CSocketAddress& peer)
{
    if (peer.ipv6 != ipv6_)
        return false;
    const Sockaddr s = ToSockaddr(peer);
    const ssize_t sent = sendto(static_cast<int>(handle_), data, length, 0, s.Get(), s.length);
    return sent == static_cast<ssize_t>(length);
}

bool CSocket::WaitReadable(int timeoutMs)
{
    pollfd pfd{static_cast<int>(handle_), POLLIN, 0};
    return poll(&pfd, 1, timeoutMs) > 0;
}

void CSocket::InterruptReceive()
{
    // A blocked recvfrom returns 0 once the reading side is shut down.
    if (handle_ >= 0)
        shutdown(static_cast<int>(handle_), SHUT_RD);
}

long CSocket::ReceiveFrom(uint8_t* buffer, size_t capacity, CSocketAddress& from)
{
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    // MSG_TRUNC: the datagram's full length even when it was cut.
    const ssize_t got = recvfrom(static_cast<int>(handle_), buffer, capacity, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&s), &length);
    if (got < 0)
        return -1;
    if (!FromSockaddr(reinterpret_cast<const sockaddr*>(&s), length, from))
        from = CSocketAddress();  // no sender address (the shutdown's wake)
    return static_cast<long>(got);
}
