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
    char text[256];
    // Most important first: a narrow terminal cuts the end of the line.
    std::snprintf(text, sizeof text, "%-3s %4.1f/%.1fs send %s recv %s tx %4llu pk %4.1f kbit/s rx %4llu pk %4.1f kbit/s",
                  f.name.c_str(), f.elapsed, f.total, Bar(f.sendLevel, kSendLevelMax, 8).c_str(),
                  Bar(f.receiveLevel, f.receiveScale, 8).c_str(), static_cast<unsigned long long>(f.sentPackets),
                  f.sendKbps, static_cast<unsigned long long>(f.receivedPackets), f.receiveKbps);
    return f.devices.empty() ? std::string(text) : std::string(text) + " " + f.devices;
}

void CStatusLine::Show(const CStatusFigures& f)
{
    std::string line = Format(f);
    if (!terminal_) {
        if (lastPlain_ >= 0.0 && f.elapsed - lastPlain_ < 1.0)
            return;
        lastPlain_ = f.elapsed;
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
