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
constexpr int kChunk = 512;       // file frames read per step
constexpr int kMaxChannels = 16;
}

// What both builds keep: the open file, and the conversion to 16 kHz.
struct WavReader::State {
#ifdef VOICE_ENGINE_FULL
    SNDFILE* file = nullptr;
#else
    FILE* file = nullptr;
    long dataStart = 0;
    long dataBytes = 0;
    long position = 0;             // bytes of the data chunk consumed
#endif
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

bool WavReader::IsOpen() const { return state_->file != nullptr; }

void WavReader::Close()
{
    State& s = *state_;
#ifdef VOICE_ENGINE_FULL
    if (s.file) sf_close(s.file);
#else
    if (s.file) fclose(s.file);
#endif
    s.file = nullptr;
    delete s.resampler;
    s.resampler = nullptr;
    s.pending.clear();
    s.pendingPos = 0;
    s.finished = false;
    s.empty = false;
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

namespace {

// Mixes `frames` interleaved frames of `channels` channels to mono.
void MixToMono(const int16_t* in, int frames, int channels, int16_t* out)
{
    for (int i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) sum += in[i * channels + c];
        out[i] = static_cast<int16_t>(sum / channels);
    }
}

}  // namespace

#ifdef VOICE_ENGINE_FULL

bool WavReader::Open(const char* path, bool loop)
{
    Close();
    error_.clear();
    // A refusal says why and leaves the reader closed.
    auto fail = [this](const char* why) {
        error_ = why;
        Close();
        return false;
    };
    if (path == nullptr) {
        error_ = "no path";
        return false;
    }
    SF_INFO info;
    memset(&info, 0, sizeof(info));
    state_->file = sf_open(path, SFM_READ, &info);
    if (state_->file == nullptr) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    fileRate_ = info.samplerate;
    fileChannels_ = info.channels;
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 8000 || info.samplerate > 96000)
        return fail("unsupported channel count or sample rate");
    if (info.samplerate != kSampleRate) {
        state_->resampler = new Resampler(info.samplerate, kSampleRate);
        if (!state_->resampler->IsValid()) return fail("cannot resample this rate");
    }
    state_->empty = info.frames <= 0;
    state_->interleaved.assign(static_cast<size_t>(kChunk) * info.channels, 0);
    loop_ = loop;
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
    if (got <= 0) return 0;
    MixToMono(s.interleaved.data(), static_cast<int>(got), fileChannels_, out);
    return static_cast<int>(got);
}

#else  // reduced build: our own reader of PCM 16-bit WAV files

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool WavReader::Open(const char* path, bool loop)
{
    Close();
    error_.clear();
    // A refusal says why and leaves the reader closed.
    auto fail = [this](const char* why) {
        error_ = why;
        Close();
        return false;
    };
    State& s = *state_;
    s.file = path ? fopen(path, "rb") : nullptr;
    if (!s.file) {
        error_ = "cannot open file";
        return false;
    }
    uint8_t riff[12];
    if (fread(riff, 1, 12, s.file) != 12 || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    bool haveFormat = false;
    int format = 0, channels = 0, rate = 0, bits = 0;
    s.dataStart = 0;
    // Chunks until "data"; "fmt " must come before it.
    for (;;) {
        uint8_t chunk[8];
        if (fread(chunk, 1, 8, s.file) != 8) break;
        uint32_t size = Le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size < 256) {
            uint8_t fmt[256];
            if (fread(fmt, 1, size, s.file) != size) break;
            format = Le16(fmt);
            channels = Le16(fmt + 2);
            rate = static_cast<int>(Le32(fmt + 4));
            bits = Le16(fmt + 14);
            haveFormat = true;
            if ((size & 1) && fseek(s.file, 1, SEEK_CUR) != 0) break;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (haveFormat) {
                s.dataStart = ftell(s.file);
                s.dataBytes = static_cast<long>(size & 0x7FFFFFFEu);
            }
            break;
        } else if (size > 0x7FFFFFFEu || fseek(s.file, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            break;
        }
    }
    if (!haveFormat || s.dataStart <= 0) return fail("malformed WAVE file: no format or data chunk");
    fileRate_ = rate;
    fileChannels_ = channels;
    // WAVE_FORMAT_EXTENSIBLE (0xFFFE) carries plain PCM as well.
    if ((format != 1 && format != 0xFFFE) || bits != 16)
        return fail("only 16-bit PCM files are readable in this build");
    if (channels < 1 || channels > kMaxChannels) return fail("unsupported channel count");
    if (rate != kSampleRate) {
        s.resampler = new Resampler(rate, kSampleRate);
        if (!s.resampler->IsValid()) return fail("only 16 kHz or 8 kHz files are readable in this build");
    }
    s.empty = s.dataBytes < 2 * channels;
    s.interleaved.assign(static_cast<size_t>(kChunk) * channels, 0);
    s.position = 0;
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
    const long frameBytes = 2L * fileChannels_;
    long left = (s.dataBytes - s.position) / frameBytes;
    if (n > left) n = static_cast<int>(left);
    if (n > kChunk) n = kChunk;
    if (n <= 0) return 0;
    uint8_t bytes[kChunk * 2 * kMaxChannels];
    size_t got = fread(bytes, static_cast<size_t>(frameBytes), static_cast<size_t>(n), s.file);
    for (size_t i = 0; i < got * fileChannels_; ++i) s.interleaved[i] = static_cast<int16_t>(Le16(bytes + 2 * i));
    s.position += static_cast<long>(got) * frameBytes;
    MixToMono(s.interleaved.data(), static_cast<int>(got), fileChannels_, out);
    return static_cast<int>(got);
}

#endif

}  // namespace media
}  // namespace voe
