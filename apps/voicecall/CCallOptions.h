// Command line of voicecall: every setting of one end of a call, with its
// default, and the parser that fills them in or explains what is wrong.
#ifndef VOICECALL_CCALLOPTIONS_H
#define VOICECALL_CCALLOPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

struct CEndpoint {
    // A host: a dotted IPv4 address, an IPv6 address (without the brackets
    // of the command line) or a name, resolved when the socket is opened.
    std::string address;
    int port = 0;         // 1..65535
};

struct CCallOptions {
    std::string name = "end";            // label in the status line and summary
    CEndpoint local{"127.0.0.1", 5004};
    CEndpoint remote{"127.0.0.1", 5006};
    std::string micPath;                  // empty: the built-in test signal
    // A sound device instead of a file: "default", an index as
    // --list-devices shows it, or a device's name or id. Empty: none.
    std::string micDevice;
    std::string speakerDevice;
    bool listDevices = false;
    bool micLoop = false;
    std::string signalOut;                // where the built-in signal is kept
    std::string recordPath;               // empty: what is played out is discarded
    double durationSeconds = 0.0;         // 0: until Ctrl-C, SIGTERM or the peer hangs up
    double endWhenSilentSeconds = 0.0;    // 0: a silent peer does not end the call
    int toneHz = 0;                       // a tone as the microphone; 0: none
    uint32_t ssrc = 0;
    bool ssrcGiven = false;
    // The payload type asked for with SetSendCodec (103 Opus, 0 PCMU,
    // 8 PCMA); -1: not asked, the channel's default.
    int codecPayloadType = -1;
    bool echoControl = false;
    bool noiseSuppression = false;
    bool gainControl = false;
    bool voiceActivity = false;
    // Simulated network faults on the sending side.
    double lossPercent = 0.0;
    int delayMs = 0;
    int jitterMs = 0;
    int wakeMs = 0;                       // the engine's media thread: 30, 60, 0 the engine's choice
    double reorderPercent = 0.0;
    uint64_t seed = 0;
    bool seedGiven = false;
    std::string dumpPackets;              // log of every datagram sent
    std::string dataPrefix;               // level and waveform data files
    std::string plotPath;                 // PNG of this end's call
    std::string summaryPath;              // start line and summary; default stdout
    int statusRow = 0;                    // lines above the cursor for the live line
    bool help = false;
};

// Result of parsing: ok, or the message to show (without program name).
struct CParseResult {
    bool ok = false;
    std::string error;
};

class CCallOptionsParser {
public:
    // Parses argv[1..]; on success fills options.
    static CParseResult Parse(const std::vector<std::string>& args, CCallOptions& options);
    static std::string HelpText();
    // "HOST:PORT" into an endpoint: a.b.c.d:port, [IPv6]:port or
    // name:port; false with the reason for anything else.
    static bool ParseEndpoint(const std::string& text, CEndpoint& endpoint, std::string& reason);
};

#endif  // VOICECALL_CCALLOPTIONS_H
