// Sound devices that cannot be had, as voicecall tells the user: no sound
// server, no device of that name, two devices of one name, a file where a
// device was expected. Against a private PulseAudio server with null sinks
// (PulseDaemon), or against a server address where nothing answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CallProcess.h"
#include "PulseDaemon.h"

namespace {

struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the start of stderr
};

void ExpectRefused(const Row& row)
{
    std::string out, err;
    std::vector<std::string> args = {"--local", "127.0.0.1:" + std::to_string(CallProcess::FreePort()), "--remote",
                                     "127.0.0.1:" + std::to_string(CallProcess::FreePort()), "--duration", "1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(RunVoicecall(args, out, err), 1) << row.name << "\n" << out << err;
    EXPECT_EQ(err.rfind(row.message, 0), 0u) << row.name << ": stderr was\n" << err;
}

TEST(VoicecallDeviceErrors, NoSoundServerIsNamedAsSuch)
{
    const std::string server = "unix:/nonexistent/voicecall-test/pulse.sock";
    setenv("PULSE_SERVER", server.c_str(), 1);
    const std::string text = "no sound server (PULSE_SERVER=" + server + ", the server is not running there)";
    for (const Row& row : {Row{"default microphone", {"--mic", "default"}, "voicecall: --mic default: " + text},
                           Row{"speaker by name", {"--speaker", "outA"}, "voicecall: --speaker outA: " + text}})
        ExpectRefused(row);
    std::string out, err;
    EXPECT_EQ(RunVoicecall({"--list-devices"}, out, err), 0);
    EXPECT_NE(out.find(text + ": only the engine's silence and null speaker are there\n"), std::string::npos) << out;
    unsetenv("PULSE_SERVER");
}

TEST(VoicecallDeviceErrors, NamesThatMatchNoneOrTwoDevices)
{
    voetest::PulseDaemon daemon({"outA"});
    ASSERT_TRUE(daemon.Start()) << "pulseaudio did not start; see " << daemon.Folder() << "/daemon.log";
    int rc = 1;
    daemon.Pactl("load-module module-null-sink sink_name=twinA rate=16000 channels=1 "
                 "sink_properties=device.description=Twin",
                 &rc);
    ASSERT_EQ(rc, 0);
    daemon.Pactl("load-module module-null-sink sink_name=twinB rate=16000 channels=1 "
                 "sink_properties=device.description=Twin",
                 &rc);
    ASSERT_EQ(rc, 0);
    const Row rows[] = {
        {"no such speaker", {"--speaker", "nosuch"},
         "voicecall: --speaker nosuch: no device named nosuch; these are: 0 Default, 1 outA, 2 Twin, 3 Twin\n"},
        {"two speakers of one name", {"--speaker", "Twin"},
         "voicecall: --speaker Twin: Twin matches two devices: Twin [twinA], Twin [twinB]; use the id\n"},
        {"no such microphone", {"--mic", "nosuch"}, "voicecall: --mic nosuch: no device named nosuch; these are: 0 Default"},
    };
    for (const Row& row : rows)
        ExpectRefused(row);
    // The id picks one of the two.
    std::string out, err;
    EXPECT_EQ(RunVoicecall({"--local", "127.0.0.1:" + std::to_string(CallProcess::FreePort()), "--remote",
                            "127.0.0.1:" + std::to_string(CallProcess::FreePort()), "--duration", "0.5", "--speaker",
                            "twinB"},
                           out, err),
              0)
        << err;
    EXPECT_NE(out.find("speaker Twin [twinB]"), std::string::npos) << out;
    // With a sound device, its dropouts are counted live and in the summary
    // (how many there were depends on the machine; that they are told does not).
    EXPECT_NE(out.find(" dropouts "), std::string::npos) << out;
    EXPECT_NE(out.find(":   sound     dropouts "), std::string::npos) << out;
}

}  // namespace
