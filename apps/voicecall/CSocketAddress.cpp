// CSocketAddress: comparison and text, the same on every platform.
#include <cstdio>

#include "CSocket.h"

CSocketAddress CSocketAddress::IPv4(uint32_t address, uint16_t port)
{
    CSocketAddress a;
    a.bytes[0] = static_cast<uint8_t>(address >> 24);
    a.bytes[1] = static_cast<uint8_t>(address >> 16);
    a.bytes[2] = static_cast<uint8_t>(address >> 8);
    a.bytes[3] = static_cast<uint8_t>(address);
    a.port = port;
    return a;
}

bool CSocketAddress::operator==(const CSocketAddress& o) const
{
    if (ipv6 != o.ipv6 || port != o.port || scope != o.scope)
        return false;
    const int n = ipv6 ? 16 : 4;
    for (int i = 0; i < n; ++i)
        if (bytes[i] != o.bytes[i])
            return false;
    return true;
}

std::string CSocketAddress::HostText() const
{
    if (!ipv6)
        return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
               std::to_string(bytes[3]);
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = (static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    // RFC 5952: the longest run of two or more zero groups (the first of
    // equal ones) becomes "::"; lower-case hex without leading zeros.
    int bestStart = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    std::string out;
    char group[8];
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out += "::";
            i += bestLength - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':')
            out += ':';
        std::snprintf(group, sizeof group, "%x", groups[i]);
        out += group;
    }
    if (scope != 0)
        out += "%" + std::to_string(scope);
    return out;
}

std::string CSocketAddress::ToString() const
{
    return (ipv6 ? "[" + HostText() + "]" : HostText()) + ":" + std::to_string(port);
}

bool CSocketAddress::IsUnspecified() const
{
    const int n = ipv6 ? 16 : 4;
    for (int i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

bool CSocketAddress::IsBroadcast() const
{
    return !ipv6 && bytes[0] == 255 && bytes[1] == 255 && bytes[2] == 255 && bytes[3] == 255;
}
