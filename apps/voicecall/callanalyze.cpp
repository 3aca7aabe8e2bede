// callanalyze: figures and a picture of a whole call from the data files
// that its two voicecall ends wrote with --data.
//
//   callanalyze A.info B.info [--plot CALL.png]
//       for each direction: mouth-to-ear delay and band-energy match
//   callanalyze --match CAPTURED.wav PLAYED.wav
//       offset and match of two recordings
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CCallAnalysis.h"
#include "CCallData.h"
#include "CCallPlot.h"
#include "CWavFile.h"

namespace {

const char* const kHelp =
    "callanalyze: delay and match of each direction of a call, from the data files\n"
    "that its two voicecall ends wrote with --data PREFIX.\n"
    "\n"
    "Usage: callanalyze A.info B.info [--plot CALL.png]\n"
    "       callanalyze --match CAPTURED.wav PLAYED.wav\n"
    "\n"
    "  A.info B.info        the PREFIX.info files of the two ends; for each\n"
    "                       direction: the mouth-to-ear delay (from the moment\n"
    "                       the sender captured a sound to the moment the\n"
    "                       receiver played it) and the band-energy match of what\n"
    "                       was played with what was captured (1: the same)\n"
    "  --plot CALL.png      draw both ends' levels and waveforms with gnuplot\n"
    "  --match A.wav B.wav  the offset and match of any two recordings, searched\n"
    "                       over every offset at which they overlap\n"
    "  --help               this text\n"
    "\n"
    "Exit status: 0, 1 when a file cannot be read, 2 for a bad command line.\n";

int Usage()
{
    std::fputs("usage: callanalyze A.info B.info [--plot CALL.png]\n"
               "       callanalyze --match CAPTURED.wav PLAYED.wav\n"
               "       callanalyze --help\n",
               stderr);
    return 2;
}

std::string PrefixOf(const std::string& infoPath)
{
    const std::string suffix = ".info";
    if (infoPath.size() > suffix.size() &&
        infoPath.compare(infoPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return infoPath.substr(0, infoPath.size() - suffix.size());
    return infoPath;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
    if (args.size() == 3 && args[0] == "--match") {
        std::vector<int16_t> captured, played;
        int rate = 0;
        if (!CWavFile::Read(args[1], captured, rate, error) || !CWavFile::Read(args[2], played, rate, error)) {
            std::fprintf(stderr, "callanalyze: %s\n", error.c_str());
            return 1;
        }
        // Nothing says when either recording started: every offset at which
        // they overlap is searched.
        const auto m = CSignalMatch::CompareWholeOverlap(captured, played);
        if (!m.valid) {
            std::fprintf(stderr, "callanalyze: recordings too short to compare\n");
            return 1;
        }
        std::printf("offset %.0f ms, band-energy match %.3f over %.1f s\n", m.lagSeconds * 1000.0, m.match,
                    m.overlapFrames * 0.01);
        if (!CSignalMatch::Convincing(m))
            std::fprintf(stderr, "callanalyze: warning: no convincing offset (best match %.3f): the offset says "
                                 "nothing\n", m.match);
        return 0;
    }
    std::string plot;
    std::vector<std::string> infos;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--plot" && i + 1 < args.size())
            plot = args[++i];
        else if (args[i].compare(0, 2, "--") == 0)
            return Usage();
        else
            infos.push_back(args[i]);
    }
    if (infos.size() != 2)
        return Usage();
    int result = 0;
    for (int d = 0; d < 2; ++d) {
        CDirection direction;
        if (!CCallAnalysis::Direction(infos[d], infos[1 - d], direction, error)) {
            std::fprintf(stderr, "callanalyze: %s\n", error.c_str());
            result = 1;
            continue;
        }
        // One delay per direction: the offset between the two files, from
        // which it is found, also holds the difference of their start
        // times and tells a reader nothing of the call.
        std::printf("%s -> %s: mouth-to-ear %.0f ms, band-energy match %.3f (%.1f s compared)\n",
                    direction.from.c_str(), direction.to.c_str(), direction.mouthToEarSeconds * 1000.0,
                    direction.match.match, direction.match.overlapFrames * 0.01);
        if (!CSignalMatch::Convincing(direction.match))
            std::fprintf(stderr, "callanalyze: warning: %s -> %s: no convincing offset (best match %.3f within %.0f .. "
                                 "%.0f ms of mouth-to-ear): the delay says nothing\n",
                         direction.from.c_str(), direction.to.c_str(), direction.match.match,
                         CCallAnalysis::kMinLagSeconds * 1000.0, CCallAnalysis::kMaxLagSeconds * 1000.0);
    }
    if (!plot.empty()) {
        std::vector<CPlotEnd> ends;
        for (const std::string& info : infos) {
            CCallData::Info fields;
            std::string ignored;
            CCallData::ReadInfo(info, fields, ignored);
            const std::string prefix = PrefixOf(info);
            ends.push_back({fields["name"].empty() ? prefix : fields["name"], prefix,
                            std::atof(fields["seconds"].c_str())});
        }
        if (!CCallPlot::Draw(plot, ends, error)) {
            std::fprintf(stderr, "callanalyze: %s\n", error.c_str());
            return 1;
        }
        std::printf("picture %s\n", plot.c_str());
    }
    return result;
}
