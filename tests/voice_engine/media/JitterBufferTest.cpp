#include "jitter/JitterBuffer.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace voe {
namespace media {
namespace {

// One packet of a scripted arrival schedule: frame index (sequence number
// and timestamp follow from it), arrival time, and flags.
struct Arrival {
    int frame;
    int arrivalMs;
    bool silence = false;
    bool marker = false;
};

// Drives a buffer of 30 ms frames at 16 kHz the way a channel does:
// arrivals are put as their time comes, and Get runs every 30 ms. The
// answers are written as a string from the first frame played on to the
// first kSilence once everything arrived and played: the frame index for kFrame, '-'
// for kMissing, '.' for kSilence.
class JitterBufferScript : public ::testing::Test {
protected:
    static constexpr int kFrameMs = 30;
    static constexpr int kUnits = 480;

    JitterBuffer buffer{16000, kUnits, 64};
    uint16_t firstSequence = 1000;
    uint32_t firstTimestamp = 123456;
    std::vector<bool> accepted;
    // At each kMissing after the start: the frame index NextFrame() offers
    // (the successor of the missing frame), -1 for none.
    std::vector<int> nextAtMissing;

    std::string Run(std::vector<Arrival> arrivals)
    {
        std::string played;
        accepted.assign(arrivals.size(), false);
        nextAtMissing.clear();
        bool started = false;
        int lastArrival = 0;
        for (const Arrival& a : arrivals) lastArrival = a.arrivalMs > lastArrival ? a.arrivalMs : lastArrival;
        for (int t = 0; t <= lastArrival + 2000; t += 10) {
            for (size_t i = 0; i < arrivals.size(); ++i) {
                const Arrival& a = arrivals[i];
                if (a.arrivalMs != t) continue;
                uint8_t payload[4] = {static_cast<uint8_t>(a.frame), 0xAB, 0xCD, 0xEF};
                accepted[i] = buffer.Put(static_cast<uint16_t>(firstSequence + a.frame),
                                         firstTimestamp + static_cast<uint32_t>(a.frame) * kUnits, 103, a.marker,
                                         payload, sizeof(payload), kUnits, a.silence, t);
            }
            if (t % kFrameMs != 0) continue;
            JitterBuffer::Frame frame;
            int units = 0;
            JitterBuffer::Result r = buffer.Get(t, &frame, &units);
            EXPECT_EQ(kUnits, units);
            if (r == JitterBuffer::kFrame) {
                started = true;
                EXPECT_EQ(4, frame.length);
                EXPECT_EQ(0xEF, frame.payload[3]);
                EXPECT_EQ(static_cast<uint16_t>(firstSequence + frame.payload[0]), frame.sequence);
                EXPECT_EQ(firstTimestamp + frame.payload[0] * static_cast<uint32_t>(kUnits), frame.timestamp);
                if (!played.empty()) played += ' ';
                played += std::to_string(frame.payload[0]);
            } else if (started) {
                played += r == JitterBuffer::kMissing ? " -" : " .";
                if (r == JitterBuffer::kMissing) {
                    const PacketBuffer::Frame* next = buffer.NextFrame();
                    nextAtMissing.push_back(next ? next->payload[0] : -1);
                    if (next) EXPECT_EQ(firstTimestamp + next->payload[0] * static_cast<uint32_t>(kUnits), next->timestamp);
                }
                if (r == JitterBuffer::kSilence && t > lastArrival && buffer.Size() == 0) break;
            }
        }
        return played;
    }

    // Frames first..last, one every 30 ms from startMs.
    static std::vector<Arrival> Steady(int first, int last, int startMs)
    {
        std::vector<Arrival> v;
        for (int f = first; f <= last; ++f) v.push_back({f, startMs + (f - first) * kFrameMs});
        return v;
    }
};

struct ScriptRow {
    const char* name;
    std::vector<Arrival> arrivals;
    const char* expected;
};

TEST_F(JitterBufferScript, PlaysFramesInOrderAndFillsGaps)
{
    const ScriptRow rows[] = {
        {"in order", Steady(0, 5, 0), "0 1 2 3 4 5 - - ."},
        {"reordered pair", {{0, 0}, {2, 30}, {1, 60}, {3, 90}, {4, 120}}, "0 1 2 3 4 - - ."},
        {"lost frame", {{0, 0}, {1, 30}, {3, 90}, {4, 120}, {5, 150}}, "0 1 - 3 4 5 - - ."},
        {"duplicate", {{0, 0}, {1, 30}, {1, 40}, {2, 60}, {3, 90}}, "0 1 2 3 - - ."},
        // Frame 3 is held up while nothing follows it: the buffer waits a
        // frame for it (the delay grows) rather than calling it lost.
        {"delayed frame waited for", {{0, 0}, {1, 30}, {2, 60}, {3, 180}, {4, 170}, {5, 200}}, "0 1 2 - 3 4 5 - - ."},
        // Frame 2 comes long after its turn: it is concealed, then dropped.
        {"late frame", {{0, 0}, {1, 30}, {3, 90}, {4, 120}, {2, 200}, {5, 150}}, "0 1 - 3 4 5 - - ."},
        // After a silence descriptor a gap is silence, not loss, and the
        // next talkspurt plays from its first frame.
        {"talkspurt after silence",
         {{0, 0}, {1, 30}, {2, 60, true}, {10, 300, false, true}, {11, 330}, {12, 360}},
         "0 1 2 . . . . . . . 10 11 12 - - ."},
        // The library never delivers silence descriptors: the buffer runs
        // dry, conceals twice (the frame may only be late), then plays
        // silence until the next talkspurt has waited its delay.
        {"talkspurt after unannounced silence",
         {{0, 0}, {1, 30}, {2, 60}, {10, 300, false, true}, {11, 330}, {12, 360}},
         "0 1 2 - - . . . . . 10 11 12 - - ."},
    };
    for (const ScriptRow& r : rows) {
        SCOPED_TRACE(r.name);
        buffer = JitterBuffer(16000, kUnits, 64);  // a fresh delay estimate per row
        EXPECT_EQ(r.expected, Run(r.arrivals));
    }
}

TEST_F(JitterBufferScript, CountsDuplicatesAndLatePackets)
{
    Run({{0, 0}, {1, 30}, {1, 40}, {0, 50}, {3, 90}, {4, 120}, {2, 200}});
    EXPECT_EQ((std::vector<bool>{true, true, false, false, true, true, false}), accepted);
    JitterStats s = buffer.Stats();
    EXPECT_EQ(4u, s.packetsReceived);
    EXPECT_EQ(2u, s.packetsDuplicate);
    EXPECT_EQ(1u, s.packetsLate);
    EXPECT_EQ(4u, s.framesPlayed);
    EXPECT_GE(s.framesMissing, 1u);
}

// Catching up costs no speech where silence can pay: 600 ms of silence
// frames that arrive at once (a burst after a delay) are skipped down to
// the target, and the speech after them plays whole.
TEST_F(JitterBufferScript, CatchesUpInSilenceFirst)
{
    std::vector<Arrival> arrivals;
    for (int f = 0; f < 20; ++f) arrivals.push_back({f, 0, true});
    for (int f = 20; f < 30; ++f) arrivals.push_back({f, 30 * f});
    const std::string played = Run(arrivals);
    const JitterStats s = buffer.Stats();
    EXPECT_GE(s.framesDropped, 8u) << played;  // one of each two, down to the target
    EXPECT_EQ(30u, s.framesPlayed + s.framesDropped);
    EXPECT_NE(std::string::npos, played.find("20 21 22 23 24 25 26 27 28 29")) << played;
    EXPECT_EQ(0u, s.framesShortened);
}

// Frames in pairs, one pair lost while the buffer holds little: its two
// frames are concealed once. (The wait for them on the empty buffer used
// to be followed by concealing them again once the next pair came, two
// frames more per lost pair and 60 ms more delay each time.)
TEST_F(JitterBufferScript, ALostPairIsConcealedOnce)
{
    std::vector<Arrival> arrivals;
    for (int pair = 0; pair < 12; ++pair) {
        if (pair == 6) continue;
        arrivals.push_back({2 * pair, 60 * pair + 30});
        arrivals.push_back({2 * pair + 1, 60 * pair + 30});
    }
    const std::string played = Run(arrivals);
    const std::string middle = played.substr(0, played.find("23") + 2);
    EXPECT_EQ(2, std::count(middle.begin(), middle.end(), '-')) << played;
    EXPECT_NE(std::string::npos, played.find("11 - - 14 15")) << played;
}

// Frames held up while nothing follows them, once the jitter is learnt
// (after 2 s): on a path that keeps frames in order the buffer waits for
// them (they are late, and waiting grows the delay: what follows plays
// later); on a path that let frames overtake others they are concealed and
// playout moves on, so what follows keeps its time and they are late (a
// straggler of such a path mostly comes far behind its turn: a wait for it
// would move the timeline and not save it).
TEST_F(JitterBufferScript, AFrameHeldUpWhileNothingFollows)
{
    auto path = [](bool reorders) {
        std::vector<Arrival> v = Steady(0, 99, 0);
        if (reorders) std::swap(v[2].arrivalMs, v[3].arrivalMs);  // 3 overtakes 2, at the start
        for (int f = 90; f <= 93; ++f) v[f].arrivalMs = 2810;      // 90-93 held up, then at once
        return v;
    };
    const struct {
        const char* name;
        bool reorders;
        const char* around;
        unsigned late;
        bool stretched;  // the delay the wait added is played away after it
    } rows[] = {
        {"in order: waited for, what follows plays later", false, "88 89 - - 90 91 92 93 94", 0, true},
        {"reordering: concealed, what follows keeps its time", true, "88 89 - - 92 93 94", 2, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        buffer = JitterBuffer(16000, kUnits, 64);
        const std::string played = Run(path(r.reorders));
        EXPECT_NE(std::string::npos, played.find(r.around)) << played;
        EXPECT_EQ(r.late, buffer.Stats().packetsLate) << played;
        EXPECT_EQ(r.stretched, buffer.Stats().framesShortened + buffer.Stats().framesLengthened > 0) << played;
    }
}

// After a kMissing answer the buffer offers the missing frame's successor
// when it has come (its FEC data may rebuild the missing frame), and
// nothing when it has not: the first frame of a lost pair has no successor,
// the second has the next pair's first frame, if it came in time. The
// successor is still played next.
TEST_F(JitterBufferScript, OffersTheSuccessorOfAMissingFrame)
{
    EXPECT_EQ("0 1 - 3 4 5 - - .", Run({{0, 0}, {1, 30}, {3, 90}, {4, 120}, {5, 150}}));
    EXPECT_EQ((std::vector<int>{3, -1, -1}), nextAtMissing);

    // Pairs arriving together; pair 6 (frames 12, 13) lost, pair 7 comes
    // 30 ms early, so that frame 14 is there when 13 is due.
    buffer = JitterBuffer(16000, kUnits, 64);
    std::vector<Arrival> arrivals;
    for (int pair = 0; pair < 12; ++pair) {
        if (pair == 6) continue;
        const int at = 60 * pair - (pair == 7 ? 30 : 0);
        arrivals.push_back({2 * pair, at});
        arrivals.push_back({2 * pair + 1, at});
    }
    const std::string played = Run(arrivals);
    ASSERT_NE(std::string::npos, played.find("11 - - 14 15")) << played;
    ASSERT_GE(nextAtMissing.size(), 2u) << played;
    EXPECT_EQ(-1, nextAtMissing[0]) << played;
    EXPECT_EQ(14, nextAtMissing[1]) << played;
}

// Sequence numbers and timestamps both wrap inside the stream.
TEST_F(JitterBufferScript, WrapsSequenceAndTimestamp)
{
    firstSequence = 65533;
    firstTimestamp = 0xFFFFFFFFu - 2 * kUnits;
    EXPECT_EQ("0 1 2 3 4 5 - - .", Run({{0, 0}, {1, 30}, {3, 60}, {2, 70}, {4, 120}, {5, 150}}));
}

// A sender that restarts with an unrelated timestamp is a new stream: it
// plays, neither waited for nor called late.
TEST_F(JitterBufferScript, TimestampJumpStartsANewStream)
{
    EXPECT_EQ("0 1 2 - - .", Run(Steady(0, 2, 0)));
    firstTimestamp -= 16000 * 60;  // a minute back
    firstSequence = 7;
    EXPECT_EQ("0 1 2 - - .", Run(Steady(0, 2, 0)));
    EXPECT_EQ(0u, buffer.Stats().packetsLate);
}

// Network input is bounded: at most maxFrames frames are held (the oldest
// go), and payloads that are empty or too long are refused.
TEST(JitterBuffer, HoldsABoundedNumberOfFrames)
{
    JitterBuffer buffer(16000, 480, 8);
    uint8_t payload[JitterBuffer::kMaxPayload + 1];
    memset(payload, 1, sizeof(payload));
    for (int f = 0; f < 20; ++f)
        EXPECT_TRUE(buffer.Put(static_cast<uint16_t>(f), f * 480u, 103, false, payload, 10, 480, false, 0));
    EXPECT_EQ(8, buffer.Size());
    EXPECT_EQ(12u, buffer.Stats().packetsOverflow);
    JitterBuffer::Frame frame;
    int units = 0;
    ASSERT_EQ(JitterBuffer::kFrame, buffer.Get(1000, &frame, &units));
    EXPECT_EQ(12, frame.sequence);  // the oldest frames were dropped

    EXPECT_FALSE(buffer.Put(100, 100 * 480u, 103, false, payload, 0, 480, false, 0));
    EXPECT_FALSE(buffer.Put(101, 101 * 480u, 103, false, nullptr, 10, 480, false, 0));
    EXPECT_FALSE(buffer.Put(102, 102 * 480u, 103, false, payload, JitterBuffer::kMaxPayload + 1, 480, false, 0));
    EXPECT_TRUE(buffer.Put(103, 103 * 480u, 103, false, payload, JitterBuffer::kMaxPayload, 480, false, 0));
}

// The target delay follows the jitter: it grows at once when packets
// start to scatter, few packets are late once it has grown, and it comes
// down within seconds after the network calms, the level with it (playout
// runs 10 ms shorter or longer for each frame handed out to be stretched).
TEST(JitterBuffer, AdaptsTheDelayToTheJitter)
{
    JitterBuffer buffer(16000, 480, 64);
    const int calmTarget = buffer.TargetDelayMs();
    // Delays of 0..90 ms in a scrambled order, one frame every 30 ms.
    const int delays[] = {0, 90, 30, 60, 10, 80, 40, 70, 20, 50};
    std::map<int, std::vector<int>> arrivals;  // time -> frames
    const int jitteryFrames = 400;             // 12 s
    const int calmFrames = 500;                // then 15 s without jitter
    for (int f = 0; f < jitteryFrames + calmFrames; ++f)
        arrivals[f * 30 + (f < jitteryFrames ? delays[f % 10] : 0)].push_back(f);
    int targetAfterJitterStarts = 0, targetAtEndOfJitter = 0, targetSoonAfter = 0, levelSoonAfter = 0;
    unsigned lateBeforeSettled = 0;
    int nextGet = 0;
    const int calmFrom = jitteryFrames * 30;
    for (int t = 0; t <= (jitteryFrames + calmFrames) * 30 + 200; t += 10) {
        for (int f : arrivals[t]) {
            uint8_t p = 1;
            buffer.Put(static_cast<uint16_t>(f), static_cast<uint32_t>(f) * 480, 103, false, &p, 1, 480, false, t);
        }
        if (t == nextGet) {
            JitterBuffer::Frame frame;
            frame.stretch = JitterBuffer::kAsIs;
            const bool played = buffer.Get(t, &frame, nullptr) == JitterBuffer::kFrame;
            const JitterBuffer::Stretch s = played ? frame.stretch : JitterBuffer::kAsIs;
            nextGet += s == JitterBuffer::kShorter ? 20 : s == JitterBuffer::kMuchShorter ? 17 : s == JitterBuffer::kLonger ? 40 : 30;
        }
        if (t == 300) targetAfterJitterStarts = buffer.TargetDelayMs();
        if (t == 3000) lateBeforeSettled = buffer.Stats().packetsLate;
        if (t == calmFrom) targetAtEndOfJitter = buffer.TargetDelayMs();
        if (t == calmFrom + DelayManager::kHoldMs + 3000) {
            targetSoonAfter = buffer.TargetDelayMs();
            levelSoonAfter = buffer.Stats().currentDelayMs;
        }
    }
    EXPECT_GE(targetAfterJitterStarts, 90);
    EXPECT_GE(targetAtEndOfJitter, 90);
    EXPECT_LE(targetAtEndOfJitter, 130);
    // Between 3 s and the end of the jitter (300 frames) hardly any frame
    // comes too late.
    EXPECT_LE(buffer.Stats().packetsLate - lateBeforeSettled, 3u);
    // Once the jittery frames are past the delay manager's hold and three
    // of its half-lives, the jitter is forgotten and the level down.
    EXPECT_LE(targetSoonAfter, calmTarget);
    EXPECT_LE(levelSoonAfter, calmTarget + 30);
    // Every frame was played, some shortened to bring the delay down.
    JitterStats s = buffer.Stats();
    EXPECT_GE(s.framesShortened, 1u);
    EXPECT_GE(s.framesPlayed + s.packetsLate, unsigned(jitteryFrames + calmFrames));
}

}  // namespace
}  // namespace media
}  // namespace voe
