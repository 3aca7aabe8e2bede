// Calls as a user ends them: without --duration, by Ctrl-C or SIGTERM on one
// end, which hangs up the other; by a peer that is gone (kill -9), which the
// other end notices and, when asked to, ends on; by a --remote that points
// nowhere, which both ends warn about. Real voicecall processes on loopback.
//
// Timing bounds here are generous on purpose (the machine is shared): what
// is judged is what the ends say, and that they end at all.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CallProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both ends have started their call and heard each other for a while.
constexpr double kStartSeconds = 30.0;
// An end that was hung up on ends at once (it wakes on the hang-up); this
// bound only catches an end that does not end at all.
constexpr double kEndSeconds = 10.0;

struct Ends {
    std::string dir;
    std::unique_ptr<CallProcess> a;
    std::unique_ptr<CallProcess> b;
    int portA = 0;
    int portB = 0;
};

// Two ends A and B on host (as the options take it, e.g. "127.0.0.1",
// "[::1]", "localhost"); extra arguments for each end.
Ends StartCall(const std::string& tag, const std::string& host, const std::vector<std::string>& extraA,
               const std::vector<std::string>& extraB, int remotePortOfA = 0)
{
    Ends ends;
    ends.dir = CallProcess::TempDir(tag);
    // Two ports that were free a moment ago, and not the same one twice.
    ends.portA = CallProcess::FreePort();
    do
        ends.portB = CallProcess::FreePort();
    while (ends.portB == ends.portA || ends.portB == remotePortOfA);
    std::vector<std::string> a = {"--name", "A", "--local", host + ":" + std::to_string(ends.portA), "--remote",
                                  host + ":" + std::to_string(remotePortOfA != 0 ? remotePortOfA : ends.portB)};
    std::vector<std::string> b = {"--name", "B", "--local", host + ":" + std::to_string(ends.portB), "--remote",
                                  host + ":" + std::to_string(ends.portA)};
    // The built-in signals in the test's folder: an end killed with
    // SIGKILL cannot remove a temporary file of its own.
    a.insert(a.end(), {"--signal-out", ends.dir + "/A.sent.wav"});
    b.insert(b.end(), {"--signal-out", ends.dir + "/B.sent.wav"});
    a.insert(a.end(), extraA.begin(), extraA.end());
    b.insert(b.end(), extraB.begin(), extraB.end());
    ends.b = std::make_unique<CallProcess>(b, ends.dir + "/B");
    ends.a = std::make_unique<CallProcess>(a, ends.dir + "/A");
    return ends;
}

// Waits at most timeoutSeconds for a status line of p that says the peer
// has been silent for at least `seconds` s.
bool WaitForSilence(const CallProcess& p, int seconds, double timeoutSeconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    const std::string key = " peer silent ";
    for (;;) {
        const std::string out = p.Stdout();
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + key.size()))
            if (std::atoi(out.c_str() + at + key.size()) >= seconds)
                return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Show(const char* name, CallProcess& p)
{
    std::printf("--- %s\n%s%s", name, p.Stdout().c_str(), p.Stderr().c_str());
}

void Cleanup(const Ends& ends)
{
    if (!::testing::Test::HasFailure())
        std::filesystem::remove_all(ends.dir);
}

// The plain status lines (stdout is a file here) of an end: seconds,
// packet counts and both rates.
struct StatusLine {
    double seconds = -1;
    unsigned long long tx = 0, rx = 0;
    double txKbps = 0, rxKbps = 0;
};

std::vector<StatusLine> StatusLines(const std::string& out, const std::string& name)
{
    std::vector<StatusLine> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        StatusLine s;
        char label[16] = {};
        if (std::sscanf(line.c_str(), "%15s %lfs send [%*[^]]] recv [%*[^]]] tx %llu pk %lf kbit/s rx %llu pk %lf",
                        label, &s.seconds, &s.tx, &s.txKbps, &s.rx, &s.rxKbps) == 6 &&
            name == label)
            lines.push_back(s);
    }
    return lines;
}

unsigned long long SummaryCount(const std::string& out, const std::string& name, const std::string& what)
{
    const std::string key = name + ":   " + what + " ";
    const size_t at = out.find(key);
    return at == std::string::npos ? 0 : std::strtoull(out.c_str() + at + key.size(), nullptr, 10);
}

TEST(HangUp, CtrlCOnOneEndHangsUpTheOther)
{
    Ends ends = StartCall("ctrlc", "127.0.0.1", {}, {});
    // B has been in its call for three seconds.
    ASSERT_TRUE(ends.b->WaitForOutput("B    3.0s", kStartSeconds)) << ends.b->Stdout();
    ends.a->Signal(SIGINT);
    const Clock::time_point interrupted = Clock::now();
    const int statusB = ends.b->Wait(kEndSeconds);
    const double tookB = std::chrono::duration<double>(Clock::now() - interrupted).count();
    const int statusA = ends.a->Wait(kEndSeconds);
    Show("A", *ends.a);
    Show("B", *ends.b);
    std::printf("B ended %.2f s after Ctrl-C on A\n", tookB);
    EXPECT_EQ(statusA, 0);
    EXPECT_EQ(statusB, 0) << "B did not end after A hung up";
    const std::string outA = ends.a->Stdout(), outB = ends.b->Stdout();
    EXPECT_NE(outB.find("B: A hung up (Ctrl-C)\n"), std::string::npos);
    EXPECT_NE(outB.find("B:   call ended: hung up by A (Ctrl-C)\n"), std::string::npos);
    EXPECT_NE(outA.find("A:   call ended: interrupted (Ctrl-C)\n"), std::string::npos);

    // Piped, every second of the call has its line, each with traffic both
    // ways (the rates from the line before: never an empty window), and the
    // last line's counts are the summary's.
    for (const auto& [name, out] : {std::make_pair("A", outA), std::make_pair("B", outB)}) {
        const std::vector<StatusLine> lines = StatusLines(out, name);
        ASSERT_GE(lines.size(), 4u) << name;
        // From the first line with traffic both ways (a loaded machine may
        // start one end late) to the line before the last (the one after
        // the call, with its final counts, in the same second).
        size_t first = 1;
        while (first < lines.size() && (lines[first].tx == 0 || lines[first].rx == 0))
            ++first;
        EXPECT_LT(first + 2, lines.size()) << name << ": hardly any line with traffic";
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_GE(lines[i].seconds, lines[i - 1].seconds) << name << " line " << i;
            if (i > first && i + 1 < lines.size()) {
                // A line per second: a loaded machine may wake late, but a
                // second's line is never left out for a late or early wake.
                EXPECT_EQ(static_cast<int>(lines[i].seconds), static_cast<int>(lines[i - 1].seconds) + 1)
                    << name << " line " << i << " after " << lines[i - 1].seconds << " s";
                EXPECT_GT(lines[i].txKbps, 0.0) << name << " at " << lines[i].seconds << " s";
                EXPECT_GT(lines[i].rxKbps, 0.0) << name << " at " << lines[i].seconds << " s";
            }
        }
        EXPECT_EQ(lines.back().tx, SummaryCount(out, name, "sent")) << name;
        EXPECT_EQ(lines.back().rx, SummaryCount(out, name, "received")) << name;
    }
    Cleanup(ends);
}

// kill -9 sends no hang-up: B sees nothing more come. Without
// --end-when-silent it says so and goes on until it is told to stop.
TEST(HangUp, APeerThatIsGoneIsReportedAndTheCallGoesOn)
{
    Ends ends = StartCall("gone", "127.0.0.1", {}, {});
    ASSERT_TRUE(ends.b->WaitForOutput("B    1.0s", kStartSeconds)) << ends.b->Stdout();
    ends.a->Signal(SIGKILL);
    // The silence counts on from the last packet, each line with the
    // silence at the moment it is printed: a line that a loaded machine
    // prints late may skip a number (3, then 5), so the lines are read for
    // at least 3 s and later at least 4 s.
    EXPECT_TRUE(WaitForSilence(*ends.b, 3, kEndSeconds + 3.0)) << ends.b->Stdout();
    EXPECT_TRUE(WaitForSilence(*ends.b, 4, kEndSeconds + 4.0)) << ends.b->Stdout();
    EXPECT_TRUE(ends.b->Running()) << "B ended on a silent peer without --end-when-silent";
    ends.b->Signal(SIGTERM);
    EXPECT_EQ(ends.b->Wait(kEndSeconds), 0);
    Show("B", *ends.b);
    EXPECT_NE(ends.b->Stdout().find("B:   call ended: interrupted (SIGTERM)\n"), std::string::npos);
    Cleanup(ends);
}

TEST(HangUp, APeerThatIsGoneEndsTheCallWhenAskedTo)
{
    Ends ends = StartCall("silent", "127.0.0.1", {}, {"--end-when-silent", "3"});
    ASSERT_TRUE(ends.b->WaitForOutput("B    1.0s", kStartSeconds)) << ends.b->Stdout();
    ends.a->Signal(SIGKILL);
    const int status = ends.b->Wait(3.0 + kEndSeconds);
    Show("B", *ends.b);
    EXPECT_EQ(status, 0) << "B did not end on a silent peer";
    const std::string out = ends.b->Stdout();
    EXPECT_TRUE(WaitForSilence(*ends.b, 3, 0.0)) << "no line with the peer silent for 3 s or more";
    EXPECT_NE(out.find("B:   call ended: peer silent (nothing for "), std::string::npos);
    Cleanup(ends);
}

// Host names and IPv6 as the options take them: a short call each way,
// hung up by the end whose duration is reached first.
TEST(HangUp, CallsOverIpv6AndByName)
{
    struct Row {
        const char* host;
        const char* shown;  // as the start line shows the addresses
        const char* alsoShown;  // where the resolver gives the other family first
    };
    // localhost is 127.0.0.1 on most machines and ::1 first on some (a
    // minimal Debian root without the usual /etc/hosts).
    for (const Row& row : {Row{"[::1]", "[::1]:", "[::1]:"}, Row{"localhost", "127.0.0.1:", "[::1]:"}}) {
        Ends ends = StartCall("names", row.host, {"--duration", "3"}, {"--duration", "4"});
        const int statusA = ends.a->Wait(4.0 + kStartSeconds);
        const int statusB = ends.b->Wait(4.0 + kStartSeconds);
        Show("A", *ends.a);
        Show("B", *ends.b);
        EXPECT_EQ(statusA, 0) << row.host;
        EXPECT_EQ(statusB, 0) << row.host;
        const std::string outA = ends.a->Stdout(), outB = ends.b->Stdout();
        const auto shownAs = [&](const char* shown) {
            return outA.find(std::string(shown) + std::to_string(ends.portA) + " -> " + shown +
                             std::to_string(ends.portB)) != std::string::npos;
        };
        EXPECT_TRUE(shownAs(row.shown) || shownAs(row.alsoShown)) << row.host;
        EXPECT_GT(SummaryCount(outA, "A", "received"), 20u) << row.host;
        EXPECT_GT(SummaryCount(outB, "B", "received"), 20u) << row.host;
        EXPECT_NE(outA.find("A:   call ended: duration reached\n"), std::string::npos) << row.host;
        EXPECT_NE(outB.find("B:   call ended: hung up by A (duration reached)\n"), std::string::npos) << row.host;
        Cleanup(ends);
    }
}

// A sends to a port where nobody is; B sends to A. A hears B's datagrams
// from an address it does not expect, B hears nothing: both say so after
// 5 s, with the addresses, and A's summary names the ignored sender.
TEST(HangUp, AWrongRemoteIsNamedInAWarning)
{
    const int nowhere = CallProcess::FreePort();
    Ends ends = StartCall("wrong", "127.0.0.1", {"--duration", "7"}, {"--duration", "7"}, nowhere);
    const int statusA = ends.a->Wait(7.0 + kStartSeconds);
    const int statusB = ends.b->Wait(7.0 + kStartSeconds);
    Show("A", *ends.a);
    Show("B", *ends.b);
    EXPECT_EQ(statusA, 0);
    EXPECT_EQ(statusB, 0);
    const std::string a = "127.0.0.1:" + std::to_string(ends.portA);
    const std::string b = "127.0.0.1:" + std::to_string(ends.portB);
    const std::string n = "127.0.0.1:" + std::to_string(nowhere);
    EXPECT_NE(ends.a->Stderr().find("voicecall: A: warning: nothing came from the peer " + n + " in 5 s (listening on " +
                                    a + "); datagrams came from " + b + " instead: is --remote right?"),
              std::string::npos);
    EXPECT_NE(ends.b->Stderr().find("voicecall: B: warning: nothing came from the peer " + a + " in 5 s (listening on " +
                                    b + "); is the peer running, and does it send to " + b + "?"),
              std::string::npos);
    EXPECT_NE(ends.a->Stdout().find(" from other senders (" + b + ")"), std::string::npos);
    Cleanup(ends);
}

}  // namespace
