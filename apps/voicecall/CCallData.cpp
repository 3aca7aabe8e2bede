#include "CCallData.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr Create(const std::string& path, std::string& error)
{
    // Binary: the same bytes on Windows, where text mode would end lines
    // with CR LF and a Linux reader would keep the CR.
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f)
        error = "cannot write " + path + ": " + std::strerror(errno);
    return f;
}
}  // namespace

bool CCallData::WriteSeries(const std::string& path, const Series& series, std::string& error)
{
    FilePtr f = Create(path, error);
    if (!f)
        return false;
    for (const auto& point : series)
        std::fprintf(f.get(), "%.3f %u\n", point.first, point.second);
    return true;
}

bool CCallData::WriteEnvelope(const std::string& path, const std::vector<int16_t>& samples,
                              double startSeconds, std::string& error)
{
    FilePtr f = Create(path, error);
    if (!f)
        return false;
    constexpr size_t kBlock = 160;  // 10 ms at 16 kHz
    for (size_t i = 0; i < samples.size(); i += kBlock) {
        const auto first = samples.begin() + static_cast<long>(i);
        const auto last = samples.begin() + static_cast<long>(std::min(samples.size(), i + kBlock));
        const auto range = std::minmax_element(first, last);
        std::fprintf(f.get(), "%.3f %d %d\n", startSeconds + static_cast<double>(i) / 16000.0,
                     *range.first, *range.second);
    }
    return true;
}

bool CCallData::WriteInfo(const std::string& path, const Info& info, std::string& error)
{
    FilePtr f = Create(path, error);
    if (!f)
        return false;
    for (const auto& entry : info)
        std::fprintf(f.get(), "%s %s\n", entry.first.c_str(), entry.second.c_str());
    return true;
}

bool CCallData::ReadInfo(const std::string& path, Info& info, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || space == 0)
            continue;
        info[line.substr(0, space)] = line.substr(space + 1);
    }
    return true;
}
