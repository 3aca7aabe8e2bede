// Two voicecall processes on sound devices of a private server: each
// end's microphone is the monitor of a sink the test plays into, each
// speaker a sink of its own. The listing shows the server's devices, the
// summaries name the devices, and what A said comes out of B's speaker.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "PulseDaemon.h"
#include "SpeechLikeSignal.h"

namespace voetest {
namespace {

std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// A loopback UDP port nobody holds now: fixed ports clash when two builds
// run this test at once.
int FreePort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = -1;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

std::string ReadAll(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

double Rms(const std::vector<int16_t>& x) {
    double sum = 0;
    for (int16_t v : x) sum += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

TEST(VoicecallDevices, ListsThemAndCallsThroughThem) {
    PulseDaemon daemon({"srcA", "srcB", "outA", "outB"});
    ASSERT_TRUE(daemon.Start());
    const std::string voicecall = VOICECALL_PATH;
    const std::string listing = Output(voicecall + " --list-devices");
    EXPECT_NE(std::string::npos, listing.find("  0  Default  [default]")) << listing;
    EXPECT_NE(std::string::npos, listing.find("Monitor of srcA  [srcA.monitor]")) << listing;
    EXPECT_NE(std::string::npos, listing.find("outB  [outB]")) << listing;

    const std::vector<int16_t> speech = voe::media::test::SpeechLikeSignal(21, 9000).Take(16000 * 4);
    const pid_t recordA = daemon.Record("outA.monitor", "outA.raw");
    const pid_t recordB = daemon.Record("outB.monitor", "outB.raw");
    const std::string dir = daemon.Folder();
    const std::string portA = std::to_string(FreePort()), portB = std::to_string(FreePort());
    ASSERT_NE(portA, portB);
    const std::string a = voicecall + " --name A --local 127.0.0.1:" + portA + " --remote 127.0.0.1:" + portB +
                          " --duration 4 --mic srcA.monitor --speaker outA --summary " + dir + "/a.txt > " + dir +
                          "/a.out 2>&1";
    const std::string b = voicecall + " --name B --local 127.0.0.1:" + portB + " --remote 127.0.0.1:" + portA +
                          " --duration 4 --mic 'Monitor of srcB' --speaker outB --summary " + dir + "/b.txt > " +
                          dir + "/b.out 2>&1";
    FILE* endB = popen(b.c_str(), "r");
    FILE* endA = popen(a.c_str(), "r");
    ASSERT_TRUE(endA != nullptr && endB != nullptr);
    const pid_t play = daemon.Play("srcA", speech);
    EXPECT_EQ(0, pclose(endA)) << ReadAll(dir + "/a.out");
    EXPECT_EQ(0, pclose(endB)) << ReadAll(dir + "/b.out");
    daemon.Finish(play);
    daemon.Finish(recordA);
    daemon.Finish(recordB);

    std::stringstream summaryA, summaryB;
    summaryA << std::ifstream(dir + "/a.txt").rdbuf();
    summaryB << std::ifstream(dir + "/b.txt").rdbuf();
    EXPECT_NE(std::string::npos,
              summaryA.str().find("devices   mic Monitor of srcA [srcA.monitor], speaker outA [outA]"))
        << summaryA.str();
    EXPECT_NE(std::string::npos, summaryB.str().find("speaker outB [outB]")) << summaryB.str();
    const double heardByB = Rms(daemon.Samples("outB.raw"));
    const double heardByA = Rms(daemon.Samples("outA.raw"));
    std::printf("B's speaker rms %.0f, A's speaker rms %.0f\n", heardByB, heardByA);
    EXPECT_GT(heardByB, 500.0) << "A's speech reaches B's speaker";
    EXPECT_LT(heardByA, 100.0) << "B said nothing";
}

}  // namespace
}  // namespace voetest
