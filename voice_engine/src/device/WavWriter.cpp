#include "WavWriter.h"

#include <stdio.h>
#include <string.h>

#include "MediaFormat.h"

#include <sndfile.h>

namespace voe {
namespace media {

struct WavWriter::State {
    SNDFILE* file = nullptr;
};

WavWriter::WavWriter() : state_(new State), written_(0) {}

WavWriter::~WavWriter()
{
    Close();
    delete state_;
}

bool WavWriter::Open(const char* path)
{
    Close();
    error_.clear();
    if (path == nullptr) {
        error_ = "no path";
        return false;
    }
    SF_INFO info;
    memset(&info, 0, sizeof(info));
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    state_->file = sf_open(path, SFM_WRITE, &info);
    if (state_->file == nullptr) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    // The header's lengths are brought up to date in Write once per second
    // of audio (and by sf_close): libsndfile's automatic update after every
    // write costs a seek, a header write and a seek back per 10 ms block.
    written_ = 0;
    return true;
}

void WavWriter::Close()
{
    if (state_->file) sf_close(state_->file);
    state_->file = nullptr;
}

bool WavWriter::IsOpen() const { return state_->file != nullptr; }

int WavWriter::Write(const int16_t* pcm, int n)
{
    if (!state_->file || pcm == nullptr || n <= 0) return 0;
    sf_count_t w = sf_write_short(state_->file, pcm, n);
    if (w <= 0) return static_cast<int>(w);
    const long long before = written_;
    written_ += w;
    if (before / kSampleRate != written_ / kSampleRate)
        sf_command(state_->file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return static_cast<int>(w);
}

}  // namespace media
}  // namespace voe
