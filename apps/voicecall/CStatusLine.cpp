#include "CStatusLine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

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
    std::snprintf(text, sizeof text,
                  "%-6s send %s %4u  recv %s %5u  tx %5llu pk %5.1f kbit/s  rx %5llu pk %5.1f "
                  "kbit/s  %5.1f/%.1f s",
                  f.name.c_str(), Bar(f.sendLevel, kSendLevelMax, 12).c_str(), f.sendLevel,
                  Bar(f.receiveLevel, f.receiveScale, 12).c_str(), f.receiveLevel,
                  static_cast<unsigned long long>(f.sentPackets), f.sendKbps,
                  static_cast<unsigned long long>(f.receivedPackets), f.receiveKbps, f.elapsed,
                  f.total);
    return text;
}

void CStatusLine::Show(const CStatusFigures& f)
{
    const std::string line = Format(f);
    if (!terminal_) {
        if (lastPlain_ >= 0.0 && f.elapsed - lastPlain_ < 1.0)
            return;
        lastPlain_ = f.elapsed;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return;
    }
    // One write per redraw, so that two processes sharing the terminal do
    // not interleave inside each other's control sequences.
    std::string out;
    if (rowsAbove_ > 0)
        out = "\0337\033[" + std::to_string(rowsAbove_) + "A\r\033[K" + line + "\0338";
    else
        out = "\r\033[K" + line;
    ssize_t ignored = write(STDOUT_FILENO, out.data(), out.size());
    (void)ignored;
    drawn_ = true;
}

void CStatusLine::Finish()
{
    if (terminal_ && drawn_ && rowsAbove_ == 0) {
        ssize_t ignored = write(STDOUT_FILENO, "\n", 1);
        (void)ignored;
    }
    drawn_ = false;
}
