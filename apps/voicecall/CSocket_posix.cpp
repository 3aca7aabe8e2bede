// CSocket with BSD sockets (Linux).
#include "CSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

sockaddr_in ToSockaddr(const CSocketAddress& a)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.address);
    s.sin_port = htons(a.port);
    return s;
}

}  // namespace

CSocket::~CSocket()
{
    Close();
}

bool CSocket::ParseIPv4(const std::string& text, uint32_t& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

bool CSocket::Routable(const CSocketAddress& peer, std::string& reason)
{
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return true;  // cannot tell; sending will
    const sockaddr_in s = ToSockaddr(peer);
    const bool routed = connect(probe, reinterpret_cast<const sockaddr*>(&s), sizeof s) == 0;
    reason = routed ? "" : std::strerror(errno);
    close(probe);
    return routed;
}

bool CSocket::Open(const CSocketAddress& local, std::string& error)
{
    Close();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        error = std::string("cannot create a UDP socket: ") + std::strerror(errno);
        return false;
    }
    const sockaddr_in s = ToSockaddr(local);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&s), sizeof s) != 0) {
        error = "cannot bind " + local.ToString() + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    handle_ = fd;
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
    const sockaddr_in s = ToSockaddr(peer);
    const ssize_t sent = sendto(static_cast<int>(handle_), data, length, 0,
                                reinterpret_cast<const sockaddr*>(&s), sizeof s);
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
    sockaddr_in s{};
    socklen_t length = sizeof s;
    // MSG_TRUNC: the datagram's full length even when it was cut.
    const ssize_t got = recvfrom(static_cast<int>(handle_), buffer, capacity, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&s), &length);
    if (got < 0)
        return -1;
    from.address = ntohl(s.sin_addr.s_addr);
    from.port = ntohs(s.sin_port);
    return static_cast<long>(got);
}
