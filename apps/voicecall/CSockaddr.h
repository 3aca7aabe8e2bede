// The conversion between CSocketAddress and the sockets API's address
// structures, the same for BSD sockets and Winsock; included by the two
// CSocket implementations after their platform's socket headers.
#pragma once

#include <cstring>

#include "CSocket.h"

namespace csockaddr {

#ifdef _WIN32
using Length = int;
#else
using Length = socklen_t;
#endif

struct Sockaddr {
    sockaddr_storage storage{};
    Length length = 0;
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline Sockaddr ToSockaddr(const CSocketAddress& a)
{
    Sockaddr s;
    if (a.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&s.storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(in6->sin6_addr.s6_addr, a.bytes, 16);
        in6->sin6_port = htons(a.port);
        in6->sin6_scope_id = a.scope;
        s.length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&s.storage);
        in4->sin_family = AF_INET;
        std::memcpy(&in4->sin_addr.s_addr, a.bytes, 4);
        in4->sin_port = htons(a.port);
        s.length = sizeof(sockaddr_in);
    }
    return s;
}

// False for a family other than IPv4 and IPv6, or a structure too short
// for its family.
inline bool FromSockaddr(const sockaddr* s, Length length, CSocketAddress& a)
{
    a = CSocketAddress();
    if (s->sa_family == AF_INET6 && length >= static_cast<Length>(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(s);
        a.ipv6 = true;
        std::memcpy(a.bytes, in6->sin6_addr.s6_addr, 16);
        a.port = ntohs(in6->sin6_port);
        a.scope = in6->sin6_scope_id;
        return true;
    }
    if (s->sa_family == AF_INET && length >= static_cast<Length>(sizeof(sockaddr_in))) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(s);
        std::memcpy(a.bytes, &in4->sin_addr.s_addr, 4);
        a.port = ntohs(in4->sin_port);
        return true;
    }
    return false;
}

}  // namespace csockaddr
