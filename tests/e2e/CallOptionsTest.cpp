// The command line of voicecall: what each bad command line is told, and
// that good ones reach the right fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CCallOptions.h"

namespace {

struct BadLine {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the whole message
};

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, IsRefusedWithItsMessage)
{
    CCallOptions options;
    options.name = "untouched";
    const CParseResult r = CCallOptionsParser::Parse(GetParam().args, options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, GetParam().message);
    EXPECT_EQ(options.name, "untouched") << "a refused command line must leave the options alone";
}

const std::string kEndpointHint = "expected HOST:PORT, e.g. 127.0.0.1:5004, [::1]:5004 or localhost:5004";

INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    ::testing::Values(
        BadLine{"UnknownOption", {"--frobnicate"}, "unknown option '--frobnicate' (see --help)"},
        BadLine{"SingleDash", {"-x"}, "unknown option '-x' (see --help)"},
        BadLine{"StrayWord", {"hello"}, "unknown option 'hello' (see --help)"},
        BadLine{"MissingValue", {"--duration"}, "--duration: missing value"},
        BadLine{"EmptyInlineValue", {"--mic="}, "--mic: needs a non-empty value"},
        BadLine{"NoPort", {"--remote", "127.0.0.1"}, "--remote: '127.0.0.1': " + kEndpointHint},
        BadLine{"PortZero", {"--local", "127.0.0.1:0"}, "--local: '127.0.0.1:0': " + kEndpointHint},
        BadLine{"PortTooLarge", {"--local", "127.0.0.1:65536"}, "--local: '127.0.0.1:65536': " + kEndpointHint},
        BadLine{"PortNotNumber", {"--local=127.0.0.1:http"}, "--local: '127.0.0.1:http': " + kEndpointHint},
        BadLine{"OctetTooLarge", {"--remote", "127.0.0.256:5000"}, "--remote: '127.0.0.256:5000': " + kEndpointHint},
        BadLine{"OctetLeadingZero", {"--remote", "127.0.0.010:5000"}, "--remote: '127.0.0.010:5000': " + kEndpointHint},
        BadLine{"ThreeOctets", {"--remote", "127.0.1:5000"}, "--remote: '127.0.1:5000': " + kEndpointHint},
        BadLine{"PortHex", {"--remote", "127.0.0.1:0x1388"}, "--remote: '127.0.0.1:0x1388': " + kEndpointHint},
        BadLine{"HostWithSpace", {"--remote", "my host:5000"}, "--remote: 'my host:5000': " + kEndpointHint},
        BadLine{"Ipv6WithoutBrackets", {"--remote", "::1:5000"},
                "--remote: '::1:5000': an IPv6 address goes in brackets, e.g. [::1]:5004"},
        BadLine{"Ipv6WithoutPort", {"--remote", "[::1]"}, "--remote: '[::1]': " + kEndpointHint},
        BadLine{"Ipv6NoColonBeforePort", {"--remote", "[::1]5000"}, "--remote: '[::1]5000': " + kEndpointHint},
        BadLine{"Ipv6Empty", {"--remote", "[]:5000"}, "--remote: '[]:5000': " + kEndpointHint},
        BadLine{"Ipv6NotHex", {"--remote", "[::g]:5000"}, "--remote: '[::g]:5000': " + kEndpointHint},
        BadLine{"Ipv6EmptyZone", {"--remote", "[fe80::1%]:5000"}, "--remote: '[fe80::1%]:5000': " + kEndpointHint},
        BadLine{"SameEndpoint",
                {"--local", "127.0.0.1:7000", "--remote", "127.0.0.1:7000"},
                "--local and --remote are the same endpoint; the peer needs its own port"},
        BadLine{"DurationZero", {"--duration", "0"}, "--duration: expected seconds between 0.1 and 3600, got '0'"},
        BadLine{"DurationText", {"--duration", "ten"}, "--duration: expected seconds between 0.1 and 3600, got 'ten'"},
        BadLine{"DurationNaN", {"--duration", "nan"}, "--duration: expected seconds between 0.1 and 3600, got 'nan'"},
        BadLine{"DurationTrailing", {"--duration", "5s"}, "--duration: expected seconds between 0.1 and 3600, got '5s'"},
        BadLine{"BitRateIsGone", {"--bitrate", "15000"},
                "--bitrate is gone: the library applies its own rate to each codec (the summary says which); "
                "--codec chooses the codec"},
        BadLine{"CodecUnknown", {"--codec", "g729"}, "--codec: expected opus, pcmu or pcma, got 'g729'"},
        BadLine{"ToneTooHigh", {"--tone", "8000"}, "--tone: expected a frequency in Hz 50..7900, got '8000'"},
        BadLine{"ToneAndMic", {"--tone", "440", "--mic", "a.wav"}, "--tone and --mic: the tone is the microphone"},
        BadLine{"SilenceTooShort", {"--end-when-silent", "0.5"},
                "--end-when-silent: expected seconds between 1 and 3600, got '0.5'"},
        BadLine{"SsrcNegative", {"--ssrc", "-1"}, "--ssrc: expected a 32-bit unsigned number, got '-1'"},
        BadLine{"SsrcTooWide", {"--ssrc", "0x100000000"}, "--ssrc: expected a 32-bit unsigned number, got '0x100000000'"},
        BadLine{"SwitchWord", {"--vad", "maybe"}, "--vad: expected on or off, got 'maybe'"},
        BadLine{"LossOver100", {"--loss", "101"}, "--loss: expected a percentage 0..100, got '101'"},
        BadLine{"LossNegative", {"--loss", "-5"}, "--loss: expected a percentage 0..100, got '-5'"},
        BadLine{"DelayNegative", {"--delay", "-1"}, "--delay: expected milliseconds 0..10000, got '-1'"},
        BadLine{"JitterHuge", {"--jitter", "99999"}, "--jitter: expected milliseconds 0..10000, got '99999'"},
        BadLine{"SeedText", {"--seed", "abc"}, "--seed: expected a non-negative number, got 'abc'"},
        BadLine{"LoopWithoutFile", {"--mic-loop"}, "--mic-loop: needs --mic FILE.wav"},
        BadLine{"SignalOutWithFile",
                {"--mic", "a.wav", "--signal-out", "b.wav"},
                "--signal-out: only with the built-in test signal (no --mic, no --tone)"},
        BadLine{"StatusRowFar", {"--status-row", "51"}, "--status-row: expected 0..50, got '51'"},
        BadLine{"WakeOther", {"--wake-ms", "40"}, "--wake-ms: expected auto, 30 or 60, got '40'"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

struct GoodLine {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const CCallOptions&)> check;
};

class GoodCommandLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodCommandLine, FillsItsFields)
{
    CCallOptions options;
    const CParseResult r = CCallOptionsParser::Parse(GetParam().args, options);
    ASSERT_TRUE(r.ok) << r.error;
    GetParam().check(options);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommandLine,
    ::testing::Values(
        GoodLine{"Defaults", {},
                 [](const CCallOptions& o) {
                     EXPECT_EQ(o.local.address, "127.0.0.1");
                     EXPECT_EQ(o.local.port, 5004);
                     EXPECT_EQ(o.remote.port, 5006);
                     EXPECT_TRUE(o.micPath.empty());
                     EXPECT_DOUBLE_EQ(o.durationSeconds, 0.0);  // until hung up
                     EXPECT_DOUBLE_EQ(o.endWhenSilentSeconds, 0.0);
                     EXPECT_EQ(o.codecPayloadType, -1);          // the channel's own
                     EXPECT_EQ(o.toneHz, 0);
                     EXPECT_FALSE(o.ssrcGiven);
                     EXPECT_FALSE(o.seedGiven);
                     EXPECT_FALSE(o.echoControl || o.noiseSuppression || o.gainControl || o.voiceActivity);
                     EXPECT_EQ(o.wakeMs, 0);  // the engine chooses
                 }},
        GoodLine{"Wakes", {"--wake-ms", "60"}, [](const CCallOptions& o) { EXPECT_EQ(o.wakeMs, 60); }},
        GoodLine{"WakeAuto", {"--wake-ms", "30", "--wake-ms", "auto"},
                 [](const CCallOptions& o) { EXPECT_EQ(o.wakeMs, 0); }},
        GoodLine{"Endpoints", {"--local", "127.0.0.1:6000", "--remote=127.0.0.1:6002"},
                 [](const CCallOptions& o) {
                     EXPECT_EQ(o.local.port, 6000);
                     EXPECT_EQ(o.remote.address, "127.0.0.1");
                     EXPECT_EQ(o.remote.port, 6002);
                 }},
        GoodLine{"Ipv6AndName", {"--local", "[::1]:6000", "--remote=localhost:6002"},
                 [](const CCallOptions& o) {
                     EXPECT_EQ(o.local.address, "::1");
                     EXPECT_EQ(o.local.port, 6000);
                     EXPECT_EQ(o.remote.address, "localhost");
                     EXPECT_EQ(o.remote.port, 6002);
                 }},
        GoodLine{"Ipv6WithZone", {"--remote", "[fe80::1%eth0]:5000"},
                 [](const CCallOptions& o) { EXPECT_EQ(o.remote.address, "fe80::1%eth0"); }},
        GoodLine{"HexSsrcAndSeed", {"--ssrc", "0xDEADBEEF", "--seed", "42"},
                 [](const CCallOptions& o) {
                     EXPECT_TRUE(o.ssrcGiven);
                     EXPECT_EQ(o.ssrc, 0xDEADBEEFu);
                     EXPECT_TRUE(o.seedGiven);
                     EXPECT_EQ(o.seed, 42u);
                 }},
        GoodLine{"Switches", {"--ec", "on", "--ns=on", "--agc", "1", "--vad", "yes"},
                 [](const CCallOptions& o) {
                     EXPECT_TRUE(o.echoControl && o.noiseSuppression && o.gainControl && o.voiceActivity);
                 }},
        GoodLine{"Faults", {"--loss", "5", "--delay", "40", "--jitter", "20", "--reorder", "2.5"},
                 [](const CCallOptions& o) {
                     EXPECT_DOUBLE_EQ(o.lossPercent, 5.0);
                     EXPECT_EQ(o.delayMs, 40);
                     EXPECT_EQ(o.jitterMs, 20);
                     EXPECT_DOUBLE_EQ(o.reorderPercent, 2.5);
                 }},
        GoodLine{"CodecsByPayloadType", {"--codec", "pcmu"},
                 [](const CCallOptions& o) { EXPECT_EQ(o.codecPayloadType, 0); }},
        GoodLine{"CodecLastWins", {"--codec", "pcma", "--codec", "opus"},
                 [](const CCallOptions& o) { EXPECT_EQ(o.codecPayloadType, 103); }},
        GoodLine{"ToneAndSilence", {"--tone", "440", "--end-when-silent", "4"},
                 [](const CCallOptions& o) {
                     EXPECT_EQ(o.toneHz, 440);
                     EXPECT_DOUBLE_EQ(o.endWhenSilentSeconds, 4.0);
                 }},
        GoodLine{"FilesAndLoop", {"--mic", "in.wav", "--mic-loop", "--record", "out.wav", "--plot", "call.png"},
                 [](const CCallOptions& o) {
                     EXPECT_EQ(o.micPath, "in.wav");
                     EXPECT_TRUE(o.micLoop);
                     EXPECT_EQ(o.recordPath, "out.wav");
                     EXPECT_EQ(o.plotPath, "call.png");
                 }},
        GoodLine{"HelpWinsOverLaterChecks", {"--help", "--mic-loop"},
                 [](const CCallOptions& o) { EXPECT_TRUE(o.help); }}),
    [](const ::testing::TestParamInfo<GoodLine>& info) { return std::string(info.param.name); });

TEST(CallOptionsHelp, NamesEveryOption)
{
    const std::string help = CCallOptionsParser::HelpText();
    for (const char* option : {"--local", "--remote", "--mic", "--mic-loop", "--signal-out", "--record",
                               "--duration", "--end-when-silent", "--tone", "--name", "--ssrc", "--codec", "--ec", "--ns", "--agc", "--vad",
                               "--wake-ms", "--loss", "--delay", "--jitter", "--reorder", "--seed", "--dump-packets", "--data",
                               "--plot", "--summary", "--status-row", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
