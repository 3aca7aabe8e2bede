// CSocket with Winsock (Windows).
#include "CSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>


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

sockaddr_in ToSockaddr(const CSocketAddress& a)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.address);
    s.sin_port = htons(a.port);
    return s;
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
    if (!StartWinsock())
        return true;
    const SOCKET probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET)
        return true;  // cannot tell; sending will
    const sockaddr_in s = ToSockaddr(peer);
    const bool routed = connect(probe, reinterpret_cast<const sockaddr*>(&s), sizeof s) == 0;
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
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        error = "cannot create a UDP socket: " + LastError();
        return false;
    }
    // Without this an ICMP "port unreachable" of an earlier datagram makes
    // every later recvfrom fail with WSAECONNRESET.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12) /* SIO_UDP_CONNRESET */, &reportReset, sizeof reportReset, nullptr, 0,
             &returned, nullptr, nullptr);
    const sockaddr_in a = ToSockaddr(local);
    if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        error = "cannot bind " + local.ToString() + ": " + LastError();
        closesocket(s);
        return false;
    }
    handle_ = static_cast<intptr_t>(s);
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
    const sockaddr_in s = ToSockaddr(peer);
    const int sent = sendto(Handle(handle_), reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                            reinterpret_cast<const sockaddr*>(&s), sizeof s);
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
    // Winsock: an empty datagram to the socket's own address does (to
    // 127.0.0.1 when it is bound to every address).
    if (handle_ == -1)
        return;
    sockaddr_in self{};
    int length = sizeof self;
    if (getsockname(Handle(handle_), reinterpret_cast<sockaddr*>(&self), &length) != 0)
        return;
    if (self.sin_addr.s_addr == htonl(INADDR_ANY))
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(Handle(handle_), "", 0, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
}

long CSocket::ReceiveFrom(uint8_t* buffer, size_t capacity, CSocketAddress& from)
{
    sockaddr_in s{};
    int length = sizeof s;
    const int got = recvfrom(Handle(handle_), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                             reinterpret_cast<sockaddr*>(&s), &length);
    from.address = ntohl(s.sin_addr.s_addr);
    from.port = ntohs(s.sin_port);
    if (got == SOCKET_ERROR) {
        // A datagram larger than the buffer: Winsock does not tell its
        // length, only that it was cut.
        if (WSAGetLastError() == WSAEMSGSIZE)
            return static_cast<long>(capacity) + 1;
        return -1;
    }
    return got;
}
