#include "WavWriter.h"

#include <stdio.h>
#include <string.h>

#include "MediaFormat.h"

#ifdef VOICE_ENGINE_FULL
#include <sndfile.h>
#endif

namespace voe {
namespace media {

#ifdef VOICE_ENGINE_FULL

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

#else  // reduced build: a plain RIFF writer

struct WavWriter::State {
    FILE* file = nullptr;
};

namespace {

void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The 44-byte header of a 16 kHz mono 16-bit PCM file of dataBytes bytes.
void Header(uint8_t h[44], uint32_t dataBytes)
{
    memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);                 // PCM
    PutLe16(h + 22, 1);                 // mono
    PutLe32(h + 24, kSampleRate);
    PutLe32(h + 28, kSampleRate * 2);   // bytes per second
    PutLe16(h + 32, 2);                 // bytes per frame
    PutLe16(h + 34, 16);                // bits per sample
    memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
}

}  // namespace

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
    state_->file = path ? fopen(path, "wb+") : nullptr;
    if (!state_->file) {
        error_ = "cannot create file";
        return false;
    }
    uint8_t h[44];
    Header(h, 0);
    fwrite(h, 1, sizeof(h), state_->file);
    fflush(state_->file);
    written_ = 0;
    return true;
}

void WavWriter::Close()
{
    if (state_->file) fclose(state_->file);
    state_->file = nullptr;
}

bool WavWriter::IsOpen() const { return state_->file != nullptr; }

int WavWriter::Write(const int16_t* pcm, int n)
{
    FILE* f = state_->file;
    if (!f || pcm == nullptr || n <= 0) return 0;
    uint8_t bytes[512];
    int done = 0;
    while (done < n) {
        int m = n - done < 256 ? n - done : 256;
        for (int i = 0; i < m; ++i) PutLe16(bytes + 2 * i, static_cast<uint16_t>(pcm[done + i]));
        if (fwrite(bytes, 2, static_cast<size_t>(m), f) != static_cast<size_t>(m)) break;
        done += m;
    }
    written_ += done;
    uint8_t h[44];
    Header(h, static_cast<uint32_t>(written_ * 2));
    fseek(f, 0, SEEK_SET);
    fwrite(h, 1, sizeof(h), f);
    fseek(f, 0, SEEK_END);
    fflush(f);
    return done;
}

#endif

}  // namespace media
}  // namespace voe
