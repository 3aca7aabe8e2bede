#include "CCallPlot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CConsole.h"

namespace {
// Single quotes delimit strings in gnuplot; a quote inside is doubled.
std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}
}  // namespace

std::string CCallPlot::Script(const std::string& pngPath, const std::vector<CPlotEnd>& ends)
{
    const size_t columns = ends.empty() ? 1 : ends.size();
    std::ostringstream s;
    s << "set terminal pngcairo size " << 700 * columns << ",900 font 'sans,9'\n"
      << "set output " << Quote(pngPath) << "\n"
      << "set multiplot layout 3," << columns << " columnsfirst\n"
      << "set grid\nset xlabel 'seconds since sending started'\n"
      << "set key top right\n";
    double seconds = 0;
    for (const CPlotEnd& end : ends)
        seconds = std::max(seconds, end.seconds);
    if (seconds > 0)
        s << "set xrange [0:" << seconds << "]\n";
    for (size_t e = 0; e < ends.size(); ++e) {
        const CPlotEnd& end = ends[e];
        const std::string p = end.prefix;
        // With two ends, what this end captured is shown above the peer's
        // playout of it; a single end shows its own playout.
        const CPlotEnd& listener = ends.size() == 2 ? ends[1 - e] : end;
        const std::string playedTitle = ends.size() == 2
                                            ? end.name + "'s speech played out at " + listener.name
                                            : end.name + ": played out (received)";
        s << "set title " << Quote(end.name + ": levels") << "\n"
          << "set ylabel 'send level (0..3276)'\nset y2label 'receive level'\n"
          << "set yrange [0:3400]\nset y2range [0:*]\nset ytics nomirror\nset y2tics\n"
          << "plot " << Quote(p + ".txlevel.dat") << " using 1:2 with steps lw 1.5 title 'send (per packet)', "
          << Quote(p + ".rxlevel.dat") << " using 1:2 axes x1y2 with lines lw 1.5 title 'receive (GetSpeechLevel)'\n"
          << "unset y2tics\nunset y2label\nset ytics mirror\nset yrange [-32768:32767]\n"
          << "set ylabel 'sample'\n"
          << "set title " << Quote(end.name + ": captured (sent)") << "\n"
          << "plot " << Quote(p + ".txwave.dat") << " using 1:2:3 with filledcurves lc rgb '#3060c0' notitle\n"
          << "set title " << Quote(playedTitle) << "\n"
          << "plot " << Quote(listener.prefix + ".rxwave.dat")
          << " using 1:2:3 with filledcurves lc rgb '#c04030' notitle\n";
    }
    s << "unset multiplot\n";
    return s.str();
}

bool CCallPlot::Draw(const std::string& pngPath, const std::vector<CPlotEnd>& ends, std::string& error)
{
    const std::string scriptPath = pngPath + ".gp";
    {
        std::ofstream out(scriptPath);
        if (!out) {
            error = "cannot write " + scriptPath;
            return false;
        }
        out << Script(pngPath, ends);
    }
    std::string reason;
    const int status = CConsole::Run("gnuplot", {scriptPath}, reason);
    if (status < 0) {
        error = "cannot run gnuplot (Debian package gnuplot-nox): " + reason;
        return false;
    }
    if (status != 0) {
        error = "gnuplot failed on " + scriptPath;
        return false;
    }
    return true;
}
