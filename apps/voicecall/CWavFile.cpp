#include "CWavFile.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>

namespace {
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;
}  // namespace

bool CWavFile::Read(const std::string& path, std::vector<int16_t>& samples, int& sampleRate,
                    std::string& error)
{
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.frames < 0) {
        error = path + ": no audio";
        return false;
    }
    const size_t channels = static_cast<size_t>(info.channels);
    std::vector<int16_t> block(4096 * channels);
    samples.clear();
    samples.reserve(static_cast<size_t>(info.frames));
    for (;;) {
        const sf_count_t got = sf_readf_short(file.get(), block.data(), 4096);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f) {
            long sum = 0;
            for (size_t c = 0; c < channels; ++c)
                sum += block[static_cast<size_t>(f) * channels + c];
            samples.push_back(static_cast<int16_t>(sum / static_cast<long>(channels)));
        }
    }
    sampleRate = info.samplerate;
    return true;
}

std::vector<int16_t> CWavFile::Looped(const std::vector<int16_t>& samples, size_t length)
{
    std::vector<int16_t> out = samples;
    if (samples.empty())
        return out;
    while (out.size() < length)
        out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

bool CWavFile::Write(const std::string& path, const std::vector<int16_t>& samples, int sampleRate,
                     std::string& error)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t n = static_cast<sf_count_t>(samples.size());
    if (sf_writef_short(file.get(), samples.data(), n) != n) {
        error = "cannot write " + path + ": " + sf_strerror(file.get());
        return false;
    }
    return true;
}
