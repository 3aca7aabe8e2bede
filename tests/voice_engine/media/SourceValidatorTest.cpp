#include "jitter/SourceValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voe {
namespace media {
namespace {

// One received packet: SSRC, sequence number, timestamp, clock rate and
// arrival time. Scripts are written as a string of verdicts, one letter
// per packet: 'a' accept, 'h' hold, 'A' adopt.
struct In {
    uint32_t ssrc;
    uint16_t sequence;
    uint32_t timestamp;
    int clock;
    int64_t ms;
};

constexpr uint32_t kPeer = 0x11223344, kOther = 0x99887766;

// Frames n..n+count-1 of a 30 ms stream at 16 kHz, a frame pair every 60 ms
// from startMs, sequence numbers from base.
std::vector<In> Pairs(uint32_t ssrc, int n, int count, int64_t startMs, uint16_t base = 1000, int clock = 16000) {
    std::vector<In> v;
    for (int f = n; f < n + count; ++f)
        v.push_back({ssrc, static_cast<uint16_t>(base + f), static_cast<uint32_t>(clock * 30 / 1000 * f), clock,
                     startMs + (f - n) / 2 * 60});
    return v;
}

std::vector<In> operator+(std::vector<In> a, const std::vector<In>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The peer's pairs every 60 ms, each followed 10 ms later by a pair of
// another SSRC in its own numbering.
std::vector<In> Beside(int pairs) {
    std::vector<In> v;
    for (int i = 0; i < pairs; ++i) v = v + Pairs(kPeer, 2 * i, 2, 60 * i) + Pairs(kOther, 2 * i, 2, 60 * i + 10, 7);
    return v;
}

std::string Verdicts(SourceValidator& v, const std::vector<In>& script) {
    std::string out;
    for (const In& p : script) {
        const uint8_t byte = static_cast<uint8_t>(p.sequence);
        const SourceValidator::Verdict r = v.Check({p.ssrc, p.sequence, p.timestamp, p.clock, p.ms}, &byte, 1);
        out += r == SourceValidator::kAccept ? 'a' : r == SourceValidator::kHold ? 'h' : 'A';
        if (r == SourceValidator::kAdopt) {
            // The adopted candidate's packets come back in arrival order.
            const std::vector<SourceValidator::Held> held = v.TakeHeld();
            EXPECT_EQ(byte, held.back().data[0]);
        }
    }
    return out;
}

TEST(SourceValidator, LatchesOnToOneStream) {
    struct Row {
        const char* name;
        std::vector<In> script;
        const char* verdicts;
        unsigned int refused;
    } rows[] = {
        {"first pair latches, the stream plays", Pairs(kPeer, 0, 6, 0), "hAaaaa", 0},
        {"reordered and lost packets are the stream's",
         Pairs(kPeer, 0, 2, 0) + std::vector<In>{{kPeer, 1005, 2400, 16000, 60}, {kPeer, 1003, 1440, 16000, 70}},
         "hAaa", 0},
        // A third party beside a live call never gets in; what it sent
        // beyond the hold is refused.
        {"another SSRC beside the live stream", Beside(10), "hAhhaahhaahhaahhaahhaahhaahhaahhaahhaahh", 4},
        {"far sequence jump of the stream's SSRC", Pairs(kPeer, 0, 4, 0) + Pairs(kPeer, 0, 4, 200, 30000),
         "hAaahhhh", 0},
        {"far timestamp jump", Pairs(kPeer, 0, 2, 0) + std::vector<In>{{kPeer, 1002, 16000 * 30, 16000, 60}}, "hAh",
         0},
        {"another clock rate with the stream's numbering",
         Pairs(kPeer, 0, 2, 0) + std::vector<In>{{kPeer, 1002, 480, 8000, 60}, {kPeer, 1003, 720, 8000, 60}} +
             Pairs(kPeer, 4, 2, 120),
         "hAhhaa", 0},
        // A peer that restarts (new SSRC) or switches codec stops its old
        // stream: once that has been quiet, the new one is taken after
        // probation.
        {"new SSRC after the old one went quiet", Pairs(kPeer, 0, 2, 0) + Pairs(kOther, 0, 4, 300, 7), "hAhhhA", 0},
        {"clock rate change after the old clock went quiet",
         Pairs(kPeer, 0, 2, 0) + Pairs(kPeer, 2, 4, 300, 1000, 8000), "hAhhhA", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SourceValidator v;
        EXPECT_EQ(r.verdicts, Verdicts(v, r.script));
        EXPECT_EQ(r.refused, v.Refused());
    }
}

// Candidates that give way to newer ones are refused with what they held,
// and three sources at once do not keep the stream from passing probation.
TEST(SourceValidator, CountsWhatItRefuses) {
    SourceValidator v;
    std::vector<In> script;
    for (int i = 0; i < 4; ++i) script.push_back({0x1000u + i, 5, 0, 16000, 0});
    EXPECT_EQ("hhhh", Verdicts(v, script));
    EXPECT_EQ(1u, v.Refused()) << "the oldest of four candidates gave way";
    EXPECT_EQ("hA", Verdicts(v, Pairs(kPeer, 0, 2, 10)));
    EXPECT_EQ(kPeer, v.Ssrc());
    v.Reset();
    EXPECT_FALSE(v.Latched());
}

}  // namespace
}  // namespace media
}  // namespace voe
