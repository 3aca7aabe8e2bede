// voicecall: one end of a two-way voice call over UDP, driven through the
// rtvoice library's exported functions and IVoiceEngine.
#include <cstdio>
#include <string>
#include <vector>

#include "CCallOptions.h"
#include "CSoundDevices.h"
#include "CVoiceCall.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    CCallOptions options;
    const CParseResult parsed = CCallOptionsParser::Parse(args, options);
    if (!parsed.ok) {
        std::fprintf(stderr, "voicecall: %s\n", parsed.error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(CCallOptionsParser::HelpText().c_str(), stdout);
        return 0;
    }
    if (options.listDevices) {
        std::fputs(CSoundDevices::Listing().c_str(), stdout);
        return 0;
    }
    CVoiceCall::EndEarlyOnSignals();
    CVoiceCall call(options);
    return call.Run();
}
