// voicecall as a user meets it: help, and bad input refused with a clear
// message and a non-zero exit, never a crash.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CWavFile.h"
#include "CallProcess.h"

namespace {

TEST(VoicecallCommandLine, HelpExplainsTheOptionsAndSucceeds)
{
    std::string out, err;
    EXPECT_EQ(RunVoicecall({"--help"}, out, err), 0);
    EXPECT_NE(out.find("Usage: voicecall"), std::string::npos);
    EXPECT_NE(out.find("--remote HOST:PORT"), std::string::npos);
    EXPECT_TRUE(err.empty()) << err;
}

// Every tool of the call explains its options on --help, on standard
// output, and succeeds.
TEST(VoicecallCommandLine, EveryToolsHelpNamesItsOptions)
{
    struct Tool {
        const char* path;
        std::vector<std::string> options;
    };
    std::vector<Tool> tools = {
        {VOICECALL_PATH, {"--local", "--remote", "--duration", "--end-when-silent", "--codec", "--tone", "--mic"}},
        {CALLANALYZE_PATH, {"--plot", "--match", "--help"}},
#ifdef WIREAUDIO_PATH
        {WIREAUDIO_PATH, {"--out", "--plot", "--port", "--help"}},
#endif
    };
    for (const Tool& tool : tools) {
        std::string out, err;
        EXPECT_EQ(RunVoicecall({"--help"}, out, err, {tool.path}), 0) << tool.path;
        EXPECT_TRUE(err.empty()) << tool.path << ": " << err;
        for (const std::string& option : tool.options)
            EXPECT_NE(out.find("  " + option), std::string::npos) << tool.path << " " << option;
    }
}

// A socket that holds a loopback port for as long as the test needs it.
class HeldPort {
public:
    HeldPort()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~HeldPort() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(VoicecallCommandLine, BadInputGivesAMessageAndANonZeroExit)
{
    HeldPort held;
    const std::string busy = "127.0.0.1:" + std::to_string(held.Port());
    const std::string free = "127.0.0.1:" + std::to_string(CallProcess::FreePort());
    const std::string other = "127.0.0.1:" + std::to_string(CallProcess::FreePort());
    // A WAV header that announces no samples.
    const std::string empty = ::testing::TempDir() + "voicecall_empty_" + std::to_string(getpid()) + ".wav";
    {
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                          16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0,
                                          2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
        FILE* f = fopen(empty.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(header, 1, sizeof header, f);
        fclose(f);
    }
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Row rows[] = {
        {"microphone without samples", {"--local", free, "--remote", other, "--mic", empty}, 1,
         "voicecall: the engine cannot play " + empty + " as a microphone: " + empty + ": the file holds no samples"},
        {"unknown option", {"--bogus"}, 2, "voicecall: unknown option '--bogus' (see --help)"},
        {"bad address", {"--remote", "300.1.1.1:5000"}, 2, "voicecall: --remote: '300.1.1.1:5000': expected"},
        {"missing value", {"--loss"}, 2, "voicecall: --loss: missing value"},
        {"port in use", {"--local", busy, "--remote", other, "--duration", "0.5"}, 1,
         "voicecall: cannot bind " + busy + ": Address already in use"},
        {"families differ", {"--local", free, "--remote", "[::1]:5000", "--duration", "0.5"}, 1,
         "voicecall: --local 127.0.0.1 is IPv4 and --remote ::1 IPv6: both must be of one family"},
        {"IPv6 peer is the wildcard", {"--local", "[::1]:" + free.substr(10), "--remote", "[::]:5000"}, 1,
         "voicecall: remote address :: cannot be a peer"},
        {"peer is the wildcard", {"--local", free, "--remote", "0.0.0.0:5000", "--duration", "0.5"}, 1,
         "voicecall: remote address 0.0.0.0 cannot be a peer"},
        {"microphone missing", {"--local", free, "--remote", other, "--mic", "/nonexistent/in.wav"}, 1,
         "voicecall: microphone file /nonexistent/in.wav: No such file or directory"},
        {"microphone that looks like a file", {"--local", free, "--remote", other, "--mic", "./nosuch"}, 1,
         "voicecall: ./nosuch: no such file"},
        {"microphone of another sound format", {"--local", free, "--remote", other, "--mic", "nosuch.flac"}, 1,
         "voicecall: nosuch.flac: no such file"},
        {"speaker file without .wav", {"--local", free, "--remote", other, "--speaker", "out/call.raw"}, 1,
         "voicecall: --speaker out/call.raw: a recording needs a name ending in .wav"},
        {"dump not writable", {"--local", free, "--remote", other, "--dump-packets", "/nonexistent/d.txt"}, 1,
         "voicecall: cannot write /nonexistent/d.txt"},
    };
    for (const Row& row : rows) {
        std::string out, err;
        EXPECT_EQ(RunVoicecall(row.args, out, err), row.status) << row.name << "\n" << err;
        EXPECT_EQ(err.rfind(row.message, 0), 0u) << row.name << ": stderr was\n" << err;
    }
    remove(empty.c_str());
}

// A WAV file named without its .wav (or a sound file of another ending) is
// still a file: it plays as the microphone rather than being looked for
// among the sound devices.
TEST(VoicecallCommandLine, AnExistingFileIsTheMicrophoneWhateverItsName)
{
    const std::string path = ::testing::TempDir() + "voicecall_speech_" + std::to_string(getpid());
    std::string error;
    ASSERT_TRUE(CWavFile::Write(path, std::vector<int16_t>(16000, 1000), 16000, error)) << error;
    std::string out, err;
    EXPECT_EQ(RunVoicecall({"--local", "127.0.0.1:" + std::to_string(CallProcess::FreePort()), "--remote",
                            "127.0.0.1:" + std::to_string(CallProcess::FreePort()), "--duration", "0.5", "--mic", path},
                           out, err),
              0)
        << err;
    EXPECT_NE(out.find("devices mic file " + path + ","), std::string::npos) << out;
    remove(path.c_str());
}

}  // namespace
