#include "CStatusLine.h"

#include <algorithm>
#include <cstdio>

#include "CConsole.h"

CStatusLine::CStatusLine(bool terminal, int rowsAbove) : terminal_(terminal), rowsAbove_(rowsAbove) {}

std::string CStatusLine::Bar(unsigned value, unsigned full, int width)
{
    if (full == 0)
        full = 1;
    const unsigned clipped = std::min(value, full);
    int cells = static_cast<int>((static_cast<uint64_t>(clipped) * width + full - 1) / full);
    cells = std::clamp(cells, 0, width);
    return "[" + std::string(static_cast<size_t>(cells), '#') +
           std::string(static_cast<size_t>(width - cells), ' ') + "]";
}

std::string CStatusLine::Format(const CStatusFigures& f)
{
    char time[64];
    if (f.total > 0.0)
        std::snprintf(time, sizeof time, "%4.1f/%.1fs", f.elapsed, f.total);
    else
        std::snprintf(time, sizeof time, "%4.1fs", f.elapsed);
    char text[320];
    // Most important first: a narrow terminal cuts the end of the line.
    std::snprintf(text, sizeof text, "%-3s %s send %s recv %s tx %4llu pk %4.1f kbit/s rx %4llu pk %4.1f kbit/s",
                  f.name.c_str(), time, Bar(f.sendLevel, kSendLevelMax, 8).c_str(),
                  Bar(f.receiveLevel, f.receiveScale, 8).c_str(), static_cast<unsigned long long>(f.sentPackets),
                  f.sendKbps, static_cast<unsigned long long>(f.receivedPackets), f.receiveKbps);
    std::string line = text;
    if (f.peerSilentSeconds > 0.0)
        line += " peer silent " + std::to_string(static_cast<long long>(f.peerSilentSeconds)) + " s";
    if (f.dropouts >= 0)
        line += " dropouts " + std::to_string(f.dropouts);
    return f.devices.empty() ? line : line + " " + f.devices;
}

void CStatusLine::Show(const CStatusFigures& f, bool last)
{
    std::string line = Format(f);
    if (!terminal_) {
        // By the second the call is in, not the time since the last line:
        // wakes a little late or early would skip a line or print two.
        const long long second = static_cast<long long>(f.elapsed);
        if (!last && second <= lastSecond_)
            return;
        lastSecond_ = second;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return;
    }
    // A line that wrapped would break the redraw in place.
    const int columns = CConsole::Columns();
    if (columns > 1 && line.size() >= static_cast<size_t>(columns))
        line.resize(static_cast<size_t>(columns) - 1u);
    // One write per redraw, so that two processes sharing the terminal do
    // not interleave inside each other's control sequences.
    std::string out;
    if (rowsAbove_ > 0)
        out = "\0337\033[" + std::to_string(rowsAbove_) + "A\r\033[K" + line + "\0338";
    else
        out = "\r\033[K" + line;
    CConsole::Write(out);
    drawn_ = true;
}

void CStatusLine::Finish()
{
    if (terminal_ && drawn_ && rowsAbove_ == 0) {
        CConsole::Write("\n");
    }
    drawn_ = false;
}
