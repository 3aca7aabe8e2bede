#include "CCallOptions.h"

#include <cerrno>
#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>


namespace {

bool ParseInteger(const std::string& text, long long min, long long max, long long& value)
{
    if (text.empty() || text[0] == ' ' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}

bool ParseNumber(const std::string& text, double min, double max, double& value)
{
    if (text.empty() || text[0] == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < min ||
        v > max)
        return false;
    value = v;
    return true;
}

// A value of --mic or --speaker that names a WAV file, not a sound device.
bool IsWavFileName(const std::string& v)
{
    if (v.size() < 4)
        return false;
    std::string end = v.substr(v.size() - 4);
    for (char& c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".wav";
}

bool ParseSwitch(const std::string& text, bool& value)
{
    if (text == "on" || text == "1" || text == "yes") {
        value = true;
        return true;
    }
    if (text == "off" || text == "0" || text == "no") {
        value = false;
        return true;
    }
    return false;
}

}  // namespace

namespace {
const char* const kEndpointHint = "expected HOST:PORT, e.g. 127.0.0.1:5004, [::1]:5004 or localhost:5004";

bool IsDottedQuad(const std::string& host)
{
    int parts = 0;
    size_t at = 0;
    while (at <= host.size()) {
        const size_t dot = std::min(host.find('.', at), host.size());
        // Decimal, without leading zeros (which some would read as octal).
        const std::string text = host.substr(at, dot - at);
        if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0') ||
            text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > 255)
            return false;
        ++parts;
        at = dot + 1;
    }
    return parts == 4;
}
}  // namespace

bool CCallOptionsParser::ParseEndpoint(const std::string& text, CEndpoint& endpoint, std::string& reason)
{
    reason = kEndpointHint;
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        // Hex groups, colons, an embedded IPv4 tail, a zone after '%'.
        const size_t zone = host.find('%');
        const std::string address = host.substr(0, zone);
        if (address.find(':') == std::string::npos ||
            address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
            (zone != std::string::npos &&
             (zone + 1 >= host.size() ||
              host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.", zone + 1) !=
                  std::string::npos)))
            return false;
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) {
            reason = "an IPv6 address goes in brackets, e.g. [::1]:5004";
            return false;
        }
        if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
            std::string::npos)
            return false;
        // All digits and dots is an IPv4 address, never a name.
        if (host.find_first_not_of("0123456789.") == std::string::npos && !IsDottedQuad(host))
            return false;
    }
    long long number = 0;
    if (!ParseInteger(port, 1, 65535, number) || port[0] == '0')
        return false;
    endpoint.address = host;
    endpoint.port = static_cast<int>(number);
    return true;
}

CParseResult CCallOptionsParser::Parse(const std::vector<std::string>& args, CCallOptions& options)
{
    CCallOptions o;
    using Setter = std::function<std::string(const std::string&)>;
    auto text = [](std::string& field) {
        return [&field](const std::string& v) -> std::string {
            if (v.empty())
                return "needs a non-empty value";
            field = v;
            return "";
        };
    };
    auto onOff = [](bool& field) {
        return [&field](const std::string& v) -> std::string {
            return ParseSwitch(v, field) ? "" : "expected on or off, got '" + v + "'";
        };
    };
    auto percent = [](double& field) {
        return [&field](const std::string& v) -> std::string {
            return ParseNumber(v, 0.0, 100.0, field) ? ""
                                                     : "expected a percentage 0..100, got '" + v + "'";
        };
    };
    auto millis = [](int& field) {
        return [&field](const std::string& v) -> std::string {
            long long ms = 0;
            if (!ParseInteger(v, 0, 10000, ms))
                return "expected milliseconds 0..10000, got '" + v + "'";
            field = static_cast<int>(ms);
            return "";
        };
    };
    const std::map<std::string, Setter> valued = {
        {"--name", text(o.name)},
        {"--local",
         [&](const std::string& v) -> std::string {
             std::string why;
             return ParseEndpoint(v, o.local, why) ? "" : "'" + v + "': " + why;
         }},
        {"--remote",
         [&](const std::string& v) -> std::string {
             std::string why;
             return ParseEndpoint(v, o.remote, why) ? "" : "'" + v + "': " + why;
         }},
        {"--mic",
         [&](const std::string& v) -> std::string {
             if (v.empty())
                 return "needs a non-empty value";
             (IsWavFileName(v) ? o.micPath : o.micDevice) = v;
             return "";
         }},
        {"--speaker",
         [&](const std::string& v) -> std::string {
             if (v.empty())
                 return "needs a non-empty value";
             (IsWavFileName(v) ? o.recordPath : o.speakerDevice) = v;
             return "";
         }},
        {"--signal-out", text(o.signalOut)},
        {"--record", text(o.recordPath)},
        {"--duration",
         [&](const std::string& v) -> std::string {
             return ParseNumber(v, 0.1, 3600.0, o.durationSeconds)
                        ? ""
                        : "expected seconds between 0.1 and 3600, got '" + v + "'";
         }},
        {"--ssrc",
         [&](const std::string& v) -> std::string {
             long long ssrc = 0;
             if (!ParseInteger(v, 0, 0xFFFFFFFFLL, ssrc))
                 return "expected a 32-bit unsigned number, got '" + v + "'";
             o.ssrc = static_cast<uint32_t>(ssrc);
             o.ssrcGiven = true;
             return "";
         }},
        {"--codec",
         [&](const std::string& v) -> std::string {
             if (v != "opus" && v != "pcmu" && v != "pcma")
                 return "expected opus, pcmu or pcma, got '" + v + "'";
             o.codecPayloadType = v == "opus" ? 103 : v == "pcmu" ? 0 : 8;
             return "";
         }},
        {"--tone",
         [&](const std::string& v) -> std::string {
             long long hz = 0;
             if (!ParseInteger(v, 50, 7900, hz))
                 return "expected a frequency in Hz 50..7900, got '" + v + "'";
             o.toneHz = static_cast<int>(hz);
             return "";
         }},
        {"--end-when-silent",
         [&](const std::string& v) -> std::string {
             return ParseNumber(v, 1.0, 3600.0, o.endWhenSilentSeconds)
                        ? ""
                        : "expected seconds between 1 and 3600, got '" + v + "'";
         }},
        {"--ec", onOff(o.echoControl)},
        {"--ns", onOff(o.noiseSuppression)},
        {"--agc", onOff(o.gainControl)},
        {"--vad", onOff(o.voiceActivity)},
        {"--wake-ms",
         [&](const std::string& v) -> std::string {
             if (v != "auto" && v != "30" && v != "60")
                 return "expected auto, 30 or 60, got '" + v + "'";
             o.wakeMs = v == "60" ? 60 : v == "30" ? 30 : 0;
             return "";
         }},
        {"--loss", percent(o.lossPercent)},
        {"--delay", millis(o.delayMs)},
        {"--jitter", millis(o.jitterMs)},
        {"--reorder", percent(o.reorderPercent)},
        {"--seed",
         [&](const std::string& v) -> std::string {
             long long seed = 0;
             if (!ParseInteger(v, 0, 0x7FFFFFFFFFFFFFFFLL, seed))
                 return "expected a non-negative number, got '" + v + "'";
             o.seed = static_cast<uint64_t>(seed);
             o.seedGiven = true;
             return "";
         }},
        {"--dump-packets", text(o.dumpPackets)},
        {"--data", text(o.dataPrefix)},
        {"--plot", text(o.plotPath)},
        {"--summary", text(o.summaryPath)},
        {"--status-row",
         [&](const std::string& v) -> std::string {
             long long row = 0;
             if (!ParseInteger(v, 0, 50, row))
                 return "expected 0..50, got '" + v + "'";
             o.statusRow = static_cast<int>(row);
             return "";
         }},
    };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--list-devices") {
            o.listDevices = true;
            continue;
        }
        if (arg == "--mic-loop") {
            o.micLoop = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const auto it = valued.find(arg);
        if (arg == "--bitrate")
            return {false, "--bitrate is gone: the library applies its own rate to each codec (the summary "
                           "says which); --codec chooses the codec"};
        if (it == valued.end())
            return {false, "unknown option '" + arg + "' (see --help)"};
        if (!inlineValue) {
            if (i + 1 >= args.size())
                return {false, arg + ": missing value"};
            value = args[++i];
        }
        const std::string problem = it->second(value);
        if (!problem.empty())
            return {false, arg + ": " + problem};
    }
    if (o.help) {
        options = o;
        return {true, ""};
    }
    if (o.local.address == o.remote.address && o.local.port == o.remote.port)
        return {false, "--local and --remote are the same endpoint; the peer needs its own port"};
    if (!o.speakerDevice.empty() && !o.recordPath.empty())
        return {false, "--speaker DEVICE and --record FILE.wav: the engine plays out into one of them"};
    if (o.micLoop && o.micPath.empty())
        return {false, "--mic-loop: needs --mic FILE.wav"};
    if (o.toneHz != 0 && (!o.micPath.empty() || !o.micDevice.empty()))
        return {false, "--tone and --mic: the tone is the microphone"};
    if (!o.signalOut.empty() && (!o.micPath.empty() || !o.micDevice.empty() || o.toneHz != 0))
        return {false, "--signal-out: only with the built-in test signal (no --mic, no --tone)"};
    options = o;
    return {true, ""};
}

std::string CCallOptionsParser::HelpText()
{
    return R"(voicecall: one end of a two-way voice call over UDP through the rtvoice library.

Usage: voicecall [OPTIONS]     (run a second one with --local and --remote swapped)

The call runs until Ctrl-C (or SIGTERM), until the peer hangs up, or for
--duration. Ending sends the peer a hang-up (an RTCP BYE with the reason),
which ends the peer's call too.

Network
  --local HOST:PORT     bind here (default 127.0.0.1:5004)
  --remote HOST:PORT    send to the peer here (default 127.0.0.1:5006)
                        HOST: an IPv4 address, an IPv6 address in brackets
                        ([::1]:5004) or a host name (localhost:5004)
Audio
  --mic FILE.wav        microphone: a WAV file, played once; any sample rate,
                        any number of channels, 8 to 32 bit integer or float
                        samples (converted to 16 kHz mono)
                        (default: a built-in speech-like test signal)
  --mic DEVICE          a sound device: default, an index or a name (or id)
                        as --list-devices shows them
  --mic-loop            play the microphone file in a loop
  --tone HZ             a sine tone of HZ (50..7900) as the microphone
  --signal-out FILE.wav keep the built-in test signal in this file
  --record FILE.wav     record what is played out (default: discarded)
  --speaker DEVICE      play out on a sound device (default, index, name, id);
                        --speaker FILE.wav is --record FILE.wav
  --list-devices        list the sound devices and exit
Call
  --duration SECONDS    end the call after this long, 0.1..3600 (default: no
                        limit)
  --end-when-silent S   end the call when nothing came from the peer for S
                        seconds, 1..3600 (default: wait; the status line says
                        "peer silent" after 3 s)
  --name NAME           label of this end in the output (default "end")
Engine
  --ssrc N              local SSRC (default: from the seed)
  --codec opus|pcmu|pcma
                        send codec, asked for with SetSendCodec by payload
                        type (103, 0, 8); the library applies its own rate for
                        it, which the summary reports. Both ends must choose
                        the same codec. Default: the channel's (Opus, pt 103)
  --ec on|off           echo control (default off)
  --ns on|off           noise suppression (default off)
  --agc on|off          gain control (default off)
  --vad on|off          voice activity detection, silence descriptors (default off)
  --wake-ms auto|30|60  the engine wakes once per frame (30) or once per pair
                        (60); auto (default): per pair with files, per frame
                        with a sound device
Simulated network faults on the sending side (voice only, not the hang-up)
  --loss PCT            drop this share of datagrams at random (default 0)
  --delay MS            add this delay to every datagram (default 0)
  --jitter MS           add a random extra delay of 0..MS (default 0)
  --reorder PCT         hold back this share of datagrams behind the next one
  --seed N              seed of the fault and SSRC generator (default: from the
                        clock; printed at start)
Output
  --dump-packets FILE   log every voice datagram sent: "milliseconds length hex-bytes"
  --data PREFIX         write the call's data for plotting and callanalyze:
                        PREFIX.info (figures), PREFIX.txlevel.dat and
                        PREFIX.rxlevel.dat (levels), PREFIX.txwave.dat and
                        PREFIX.rxwave.dat (waveforms), PREFIX.sent.wav (the
                        built-in signal) and PREFIX.recv.wav (without --record)
  --plot FILE.png       draw this end's levels and waveforms with gnuplot
                        (its data goes beside it unless --data is given)
  --summary FILE        write the start line and the summary there, so that
                        only the live line goes to the terminal
  --status-row N        draw the live status line N lines above the cursor, so
                        that two ends can share one terminal (default 0)
  --help                this text

The summary ends with "call ended:" and why: hung up by the peer,
interrupted (Ctrl-C or SIGTERM), duration reached, or peer silent.
Exit status: 0 after a call however it ended, 2 for a bad command line, 1
when the call could not be set up (address in use, file unreadable, engine
refused).
)";
}
