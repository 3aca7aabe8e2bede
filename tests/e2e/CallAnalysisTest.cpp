// callanalyze's figures of a call from both ends' files: the ends start at
// different times, and the offset between their files is that difference
// plus the delay. One end started seconds after the other used to give a
// delay of seconds without a word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CCallAnalysis.h"
#include "CCallData.h"
#include "CTestSignal.h"
#include "CWavFile.h"

namespace {

class CallAnalysis : public ::testing::Test {
protected:
    std::string Path(const std::string& name) {
        const std::string p = ::testing::TempDir() + "callanalysis_" + std::to_string(getpid()) + "_" + name;
        paths_.push_back(p);
        return p;
    }
    // Writes an end's .info with its start time and recordings.
    std::string End(const std::string& name, double start, const std::vector<int16_t>& captured,
                    const std::vector<int16_t>& played) {
        std::string error;
        const std::string cap = Path(name + ".cap.wav"), play = Path(name + ".play.wav");
        EXPECT_TRUE(CWavFile::Write(cap, captured, 16000, error)) << error;
        EXPECT_TRUE(CWavFile::Write(play, played, 16000, error)) << error;
        CCallData::Info info = {{"name", name},           {"start_unix", std::to_string(start)},
                                {"captured_wav", cap},    {"played_wav", play},
                                {"mic_loop", "0"}};
        const std::string path = Path(name + ".info");
        EXPECT_TRUE(CCallData::WriteInfo(path, info, error)) << error;
        return path;
    }
    void TearDown() override {
        for (const std::string& p : paths_) remove(p.c_str());
    }

private:
    std::vector<std::string> paths_;
};

// What the sender captured from `from` seconds of its own clock on, heard
// by a receiver that started `startOffset` seconds after the sender, with
// a mouth-to-ear delay of delayMs.
std::vector<int16_t> Heard(const std::vector<int16_t>& sent, double startOffset, int delayMs, size_t length) {
    std::vector<int16_t> out(length, 0);
    for (size_t j = 0; j < length; ++j) {
        const long i = static_cast<long>(j) + static_cast<long>(startOffset * 16000) - delayMs * 16;
        if (i >= 0 && i < static_cast<long>(sent.size())) out[j] = sent[static_cast<size_t>(i)];
    }
    return out;
}

TEST_F(CallAnalysis, FindsTheDelayWhateverEndStartedFirst) {
    const CTestSignal a(20.0, 3);
    const std::vector<int16_t> quiet(16000 * 12, 0);
    for (double late : {5.0, 0.0, -3.0}) {
        SCOPED_TRACE(late);
        const std::string sender = End("a", 1000.0, a.Samples(), quiet);
        const std::string receiver = End("b", 1000.0 + late, quiet, Heard(a.Samples(), late, 120, 16000 * 12));
        CDirection d;
        std::string error;
        ASSERT_TRUE(CCallAnalysis::Direction(sender, receiver, d, error)) << error;
        EXPECT_NEAR(d.mouthToEarSeconds * 1000.0, 120.0, 10.0);
        EXPECT_TRUE(CSignalMatch::Convincing(d.match)) << d.match.match;
    }
}

// Two recordings with nothing in common have no convincing offset; two
// with an offset far outside any delay are matched over their whole
// overlap.
TEST_F(CallAnalysis, SaysWhenNoOffsetConvinces) {
    const CTestSignal a(12.0, 4), b(12.0, 5);
    const auto other = CSignalMatch::CompareWholeOverlap(a.Samples(), b.Samples());
    EXPECT_FALSE(CSignalMatch::Convincing(other)) << other.match;
    const auto late = CSignalMatch::CompareWholeOverlap(a.Samples(), Heard(a.Samples(), 5.0, 100, 16000 * 6));
    EXPECT_TRUE(CSignalMatch::Convincing(late)) << late.match;
    EXPECT_NEAR(late.lagSeconds * 1000.0, -4900.0, 10.0);
}

}  // namespace
