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
    // Keep the header's lengths right after every write.
    sf_command(state_->file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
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
    if (w > 0) written_ += w;
    return static_cast<int>(w);
}

}  // namespace media
}  // namespace voe
