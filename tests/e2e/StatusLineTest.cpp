// The live status line: level bars and the figures they stand beside.
#include <gtest/gtest.h>

#include "CStatusLine.h"

namespace {

TEST(StatusLine, BarsFillInProportionAndNeverOverflow)
{
    struct Row {
        const char* name;
        unsigned value;
        unsigned full;
        const char* bar;
    };
    const Row rows[] = {
        {"silence", 0, 3276, "[        ]"},
        {"any sound shows", 1, 3276, "[#       ]"},
        {"half", 1638, 3276, "[####    ]"},
        {"full scale", 3276, 3276, "[########]"},
        {"above full scale", 65535, 3276, "[########]"},
        {"no scale yet", 5, 0, "[########]"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CStatusLine::Bar(row.value, row.full, 8), row.bar) << row.name;
}

TEST(StatusLine, LineCarriesTheFiguresInOrder)
{
    CStatusFigures f;
    f.name = "A";
    f.sendLevel = 3276;
    f.receiveLevel = 0;
    f.receiveScale = 100;
    f.sentPackets = 83;
    f.receivedPackets = 82;
    f.sendKbps = 18.44;
    f.receiveKbps = 17.96;
    f.elapsed = 5.0;
    f.total = 10.0;
    EXPECT_EQ(CStatusLine::Format(f),
              "A    5.0/10.0s send [########] recv [        ] tx   83 pk 18.4 kbit/s rx   82 pk 18.0 kbit/s");
}

}  // namespace
