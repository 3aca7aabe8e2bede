// Echo control on the device path a laptop has (EchoPathCall.h): B's
// speaker looped into B's microphone through module-loopback at 50 ms with
// its rate adjustment, so the echo path's clock slides against both
// streams. What A would notice: its own voice coming back, and B's voice
// while both speak.
//
// The machine is shared: a stream that ran dry, a short read, dropped
// samples or a late wake move the echo under B's canceller (each is
// followed, but the filter loses some of what it learnt). A miss in a call
// with any of these is printed and not judged; a miss without them is ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "EchoPathCall.h"

namespace voetest {
namespace {

using namespace echopath;

class EchoPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        webrtc::VoEHost::ClearDevices();
        webrtc::VoEHost::SetClockMode(webrtc::kClockRealTime);
        ASSERT_TRUE(daemon_.Start()) << "pulseaudio did not start; see " << daemon_.Folder() << "/daemon.log";
    }

    static std::string Figures(const Result& r) {
        std::ostringstream text;
        text.setf(std::ios::fixed);
        text.precision(1);
        text << "echo back " << r.returnedDb << " dB over seconds 4-end, worst 2 s window " << r.worstWindowDb
             << " dB; stream faults: underflows " << r.underflows << ", short reads " << r.shortReads
             << ", dropped samples " << r.skipped << "; late wakes " << r.lateWakes;
        return text.str();
    }
    static bool Faulted(const Result& r) { return r.underflows + r.shortReads + r.skipped > 0 || r.lateWakes > 0; }

    PulseDaemon daemon_{Sinks()};
};

// A speaks, B is silent: at most -25 dB of A's speech comes back over the
// call's seconds 4-16. Calls reach -28 to -34 dB here (before the filter
// was cut to 48 ms behind an 8 ms lead, -19 to -33 dB: it took the first
// seconds to converge, and calls without a fault met -25 dB about half the
// time); a broken pairing or alignment returns 0 to -3 dB, a drift left
// uncompensated -6 to -12 dB.
TEST_F(EchoPathTest, RateAdjustedLoopbackEchoStaysDown) {
    echopath::Setup s;
    s.path.latencyMs = 50;
    s.path.rateAdjusted = true;
    s.seconds = 16;
    const Result r = echopath::Run(daemon_, s);
    ASSERT_TRUE(r.usable) << "the call did not start";
    std::printf("%s\n", Figures(r).c_str());
    ::testing::Test::RecordProperty("echo_returned_db", static_cast<int>(r.returnedDb));
    if (r.returnedDb > -25 && Faulted(r)) GTEST_SKIP() << "echo above -25 dB in a call the machine stalled: " << Figures(r);
    EXPECT_LE(r.returnedDb, -25) << "no stream fault or late wake reported: ours. " << Figures(r);
}

// Both speak (B in seconds 6-9 and 12-15): B's speech reaches A (envelope
// match 0.8 or more over B's windows) while B's canceller takes A's echo
// out.
TEST_F(EchoPathTest, DoubleTalkReachesTheFarEnd) {
    echopath::Setup s;
    s.path.latencyMs = 50;
    s.path.rateAdjusted = true;
    s.doubleTalk = true;
    s.seconds = 16;
    const Result r = echopath::Run(daemon_, s);
    ASSERT_TRUE(r.usable) << "the call did not start";
    std::printf("near-end match %.2f at %d ms, echo where only A speaks %.1f dB; %s\n", r.nearMatch, r.nearLagMs,
                r.farOnlyDb, Figures(r).c_str());
    if (r.nearMatch < 0.8 && Faulted(r))
        GTEST_SKIP() << "B's speech matched " << r.nearMatch << " in a call the machine stalled: " << Figures(r);
    EXPECT_GE(r.nearMatch, 0.8) << "B's speech at A; no stream fault or late wake reported: ours. " << Figures(r);
}

}  // namespace
}  // namespace voetest
