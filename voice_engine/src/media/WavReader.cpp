#include "WavReader.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "MediaFormat.h"
#include "Resampler.h"

#ifdef VOICE_ENGINE_FULL
#include <sndfile.h>
#endif

namespace voe {
namespace media {

namespace {
constexpr int kChunk = 512;  // file frames read per step
}

#ifdef VOICE_ENGINE_FULL

struct WavReader::State {
    SNDFILE* file = nullptr;
    Resampler* resampler = nullptr;
    std::vector<int16_t> interleaved;
    std::vector<int16_t> pending;  // converted samples not yet handed out
    size_t pendingPos = 0;
    bool empty = false;            // the file holds no samples at all
    bool finished = false;
};

WavReader::WavReader() : state_(new State), loop_(false), fileRate_(0), fileChannels_(0) {}

WavReader::~WavReader()
{
    Close();
    delete state_;
}

void WavReader::Close()
{
    if (state_->file) sf_close(state_->file);
    state_->file = nullptr;
    delete state_->resampler;
    state_->resampler = nullptr;
    state_->pending.clear();
    state_->pendingPos = 0;
    state_->finished = false;
    state_->empty = false;
}

bool WavReader::IsOpen() const { return state_->file != nullptr; }

bool WavReader::Open(const char* path, bool loop)
{
    Close();
    error_.clear();
    if (path == nullptr) {
        error_ = "no path";
        return false;
    }
    SF_INFO info;
    memset(&info, 0, sizeof(info));
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 16 || info.samplerate < 8000 || info.samplerate > 96000) {
        error_ = "unsupported channel count or sample rate";
        sf_close(file);
        return false;
    }
    if (info.samplerate != kSampleRate) {
        state_->resampler = new Resampler(info.samplerate, kSampleRate);
        if (!state_->resampler->IsValid()) {
            error_ = "cannot resample this rate";
            delete state_->resampler;
            state_->resampler = nullptr;
            sf_close(file);
            return false;
        }
    }
    state_->file = file;
    state_->empty = info.frames <= 0;
    state_->interleaved.assign(static_cast<size_t>(kChunk) * info.channels, 0);
    loop_ = loop;
    fileRate_ = info.samplerate;
    fileChannels_ = info.channels;
    return true;
}

bool WavReader::Rewind()
{
    return state_->file != nullptr && sf_seek(state_->file, 0, SEEK_SET) == 0;
}

int WavReader::ReadFileMono(int16_t* out, int n)
{
    State& s = *state_;
    if (n > kChunk) n = kChunk;
    sf_count_t got = sf_readf_short(s.file, s.interleaved.data(), n);
    for (sf_count_t i = 0; i < got; ++i) {
        int sum = 0;
        for (int c = 0; c < fileChannels_; ++c) sum += s.interleaved[static_cast<size_t>(i) * fileChannels_ + c];
        out[i] = static_cast<int16_t>(sum / fileChannels_);
    }
    return static_cast<int>(got);
}

int WavReader::Read(int16_t* out, int n)
{
    State& s = *state_;
    if (!s.file || out == nullptr || n <= 0 || s.empty) return 0;
    int written = 0;
    int rewinds = 0;
    while (written < n) {
        if (s.pendingPos < s.pending.size()) {
            size_t take = s.pending.size() - s.pendingPos;
            if (take > static_cast<size_t>(n - written)) take = static_cast<size_t>(n - written);
            memcpy(out + written, s.pending.data() + s.pendingPos, take * sizeof(int16_t));
            s.pendingPos += take;
            written += static_cast<int>(take);
            continue;
        }
        if (s.finished) break;
        int16_t mono[kChunk];
        int got = ReadFileMono(mono, kChunk);
        if (got == 0) {
            // Two rewinds in one call without a sample: the file has none.
            if (!loop_ || ++rewinds > 2 || !Rewind()) {
                s.finished = true;
                break;
            }
            continue;
        }
        rewinds = 0;
        if (s.resampler) {
            s.pending.resize(static_cast<size_t>(got) * kSampleRate / fileRate_ + 16);
            int m = s.resampler->Process(mono, got, s.pending.data(), static_cast<int>(s.pending.size()));
            s.pending.resize(m > 0 ? static_cast<size_t>(m) : 0);
        } else {
            s.pending.assign(mono, mono + got);
        }
        s.pendingPos = 0;
    }
    return written;
}

#else  // reduced build: plain 16 kHz mono 16-bit PCM WAV only

struct WavReader::State {
    FILE* file = nullptr;
    long dataStart = 0;
    long dataBytes = 0;
    long position = 0;  // bytes of the data chunk consumed
};

WavReader::WavReader() : state_(new State), loop_(false), fileRate_(0), fileChannels_(0) {}

WavReader::~WavReader()
{
    Close();
    delete state_;
}

void WavReader::Close()
{
    if (state_->file) fclose(state_->file);
    state_->file = nullptr;
}

bool WavReader::IsOpen() const { return state_->file != nullptr; }

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool WavReader::Open(const char* path, bool loop)
{
    Close();
    error_.clear();
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        error_ = "cannot open file";
        return false;
    }
    uint8_t riff[12];
    if (fread(riff, 1, 12, f) != 12 || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0) {
        error_ = "not a RIFF WAVE file";
        fclose(f);
        return false;
    }
    bool haveFormat = false;
    int format = 0, channels = 0, rate = 0, bits = 0;
    for (;;) {
        uint8_t chunk[8];
        if (fread(chunk, 1, 8, f) != 8) {
            error_ = "no data chunk";
            fclose(f);
            return false;
        }
        uint32_t size = Le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size < 256) {
            uint8_t fmt[256];
            if (fread(fmt, 1, size, f) != size) break;
            format = Le16(fmt);
            channels = Le16(fmt + 2);
            rate = static_cast<int>(Le32(fmt + 4));
            bits = Le16(fmt + 14);
            haveFormat = true;
            if (size & 1) fseek(f, 1, SEEK_CUR);
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) break;
            state_->dataStart = ftell(f);
            state_->dataBytes = static_cast<long>(size & ~1u);
            break;
        } else if (fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            break;
        }
    }
    if (!haveFormat || state_->dataStart == 0) {
        error_ = "malformed WAVE file";
        fclose(f);
        return false;
    }
    fileRate_ = rate;
    fileChannels_ = channels;
    if (format != 1 || bits != 16 || channels != 1 || rate != kSampleRate) {
        error_ = "only 16 kHz mono 16-bit PCM files are readable in this build";
        fclose(f);
        return false;
    }
    state_->file = f;
    state_->position = 0;
    loop_ = loop;
    return true;
}

bool WavReader::Rewind()
{
    state_->position = 0;
    return fseek(state_->file, state_->dataStart, SEEK_SET) == 0;
}

int WavReader::ReadFileMono(int16_t* out, int n)
{
    State& s = *state_;
    long left = (s.dataBytes - s.position) / 2;
    if (n > left) n = static_cast<int>(left);
    if (n > kChunk) n = kChunk;
    uint8_t bytes[kChunk * 2];
    size_t got = fread(bytes, 2, static_cast<size_t>(n), s.file);
    for (size_t i = 0; i < got; ++i) out[i] = static_cast<int16_t>(Le16(bytes + 2 * i));
    s.position += static_cast<long>(got) * 2;
    return static_cast<int>(got);
}

int WavReader::Read(int16_t* out, int n)
{
    if (!state_->file || out == nullptr || n <= 0 || state_->dataBytes < 2) return 0;
    int written = 0;
    int rewinds = 0;
    while (written < n) {
        int got = ReadFileMono(out + written, n - written);
        if (got == 0) {
            if (!loop_ || ++rewinds > 2 || !Rewind()) break;
            continue;
        }
        rewinds = 0;
        written += got;
    }
    return written;
}

#endif

}  // namespace media
}  // namespace voe
