// Addresses as voicecall shows them in its start line, warnings and summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CSocket.h"

namespace {

CSocketAddress V6(std::vector<int> groups, uint16_t port, uint32_t scope = 0)
{
    CSocketAddress a;
    a.ipv6 = true;
    for (size_t i = 0; i < 8; ++i) {
        a.bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
        a.bytes[2 * i + 1] = static_cast<uint8_t>(groups[i]);
    }
    a.port = port;
    a.scope = scope;
    return a;
}

TEST(SocketAddress, TextIsTheShortFormWithThePort)
{
    struct Row {
        const char* name;
        CSocketAddress address;
        const char* text;
    };
    const Row rows[] = {
        {"IPv4 loopback", CSocketAddress::IPv4(0x7f000001, 5004), "127.0.0.1:5004"},
        {"IPv4 high octets", CSocketAddress::IPv4(0xFFFEFD00, 65535), "255.254.253.0:65535"},
        {"IPv6 loopback", V6({0, 0, 0, 0, 0, 0, 0, 1}, 5004), "[::1]:5004"},
        {"IPv6 unspecified", V6({0, 0, 0, 0, 0, 0, 0, 0}, 1), "[::]:1"},
        {"longest zero run wins", V6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 0}, 7), "[2001:db8:0:0:1::]:7"},
        {"first of equal runs", V6({0x2001, 0, 0, 1, 0, 0, 1, 1}, 7), "[2001::1:0:0:1:1]:7"},
        {"a single zero group stays", V6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, 7), "[2001:db8:0:1:1:1:1:1]:7"},
        {"lower-case hex, no leading zeros", V6({0xFE80, 0, 0, 0, 0x0ABC, 0, 0, 0x000F}, 9, 2),
         "[fe80::abc:0:0:f%2]:9"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.address.ToString(), row.text) << row.name;
}

TEST(SocketAddress, EqualityTakesFamilyAddressPortAndZone)
{
    const CSocketAddress a = V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 5004, 1);
    EXPECT_EQ(a, V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 5004, 1));
    EXPECT_NE(a, V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 5004, 2));
    EXPECT_NE(a, V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 5005, 1));
    // 0.0.0.1 in the first bytes of an IPv6 address is not that IPv4 one.
    CSocketAddress v4 = CSocketAddress::IPv4(0x00000001, 5004);
    CSocketAddress v6 = V6({0, 1, 0, 0, 0, 0, 0, 0}, 5004);
    EXPECT_NE(v4, v6);
    EXPECT_TRUE(CSocketAddress::IPv4(0, 1).IsUnspecified());
    EXPECT_TRUE(V6({0, 0, 0, 0, 0, 0, 0, 0}, 1).IsUnspecified());
    EXPECT_TRUE(CSocketAddress::IPv4(0xFFFFFFFF, 1).IsBroadcast());
    EXPECT_FALSE(V6({0xffff, 0xffff, 0, 0, 0, 0, 0, 0}, 1).IsBroadcast());
}

}  // namespace
