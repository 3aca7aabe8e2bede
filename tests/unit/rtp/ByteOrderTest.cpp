#include <gtest/gtest.h>
#include <string.h>

#include "rtp/ByteOrder.h"

namespace {

TEST(ByteOrderTest, ConversionsReverseBytesOnThisHost)
{
    ASSERT_EQ(1, hostIsLittleEndian);
    EXPECT_EQ(0x44332211u, HostToNet32(0x11223344u));
    EXPECT_EQ(0x44332211u, NetToHost32(0x11223344u));
    EXPECT_EQ(0x2211u, HostToNet16(0x1122u));
    EXPECT_EQ(0x2211u, NetToHost16(0x1122u));
}

TEST(ByteOrderTest, SwapBytesReversesInPlaceAndLeavesTheMiddleOfAnOddRun)
{
    struct Row {
        const char* name;
        int n;
        uint8_t expected[6];
    };
    const Row rows[] = {
        {"none", 0, {1, 2, 3, 4, 5, 0xEE}},
        {"one", 1, {1, 2, 3, 4, 5, 0xEE}},
        {"two", 2, {2, 1, 3, 4, 5, 0xEE}},
        {"odd five", 5, {5, 4, 3, 2, 1, 0xEE}},
    };
    for (const Row& row : rows) {
        uint8_t bytes[6] = {1, 2, 3, 4, 5, 0xEE};  // the last byte is never touched
        SwapBytes(bytes, row.n);
        EXPECT_EQ(0, memcmp(row.expected, bytes, 6)) << row.name;
    }
    SwapBytes(nullptr, 4);  // no crash
}

}  // namespace
