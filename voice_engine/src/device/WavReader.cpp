#include "WavReader.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "MediaFormat.h"
#include "Resampler.h"

#include <sndfile.h>

namespace voe {
namespace media {

namespace {
constexpr int kChunk = 512;       // file frames read per step
constexpr int kMaxChannels = 16;
}

// The open file, and the conversion to 16 kHz.
struct WavReader::State {
    SNDFILE* file = nullptr;
    Resampler* resampler = nullptr;
    std::vector<int16_t> interleaved;
    std::vector<float> interleavedFloat;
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
    if (s.file) sf_close(s.file);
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
    // A header without samples would play as silence without a word.
    if (info.frames <= 0) return fail("the file holds no samples");
    state_->empty = false;
    state_->interleaved.assign(static_cast<size_t>(kChunk) * info.channels, 0);
    state_->interleavedFloat.assign(static_cast<size_t>(kChunk) * info.channels, 0.0f);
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
    // Read as float, which libsndfile gives as -1 .. 1 for every format
    // (integer PCM scaled, float files as they are), and scale to 16 bits
    // here: short reads of a float file are not scaled at all (a full-scale
    // file came out with a peak of 1), and SFC_SET_SCALE_FLOAT_INT_READ
    // would scale it to the file's own peak, changing its level.
    sf_count_t got = sf_readf_float(s.file, s.interleavedFloat.data(), n);
    if (got <= 0) return 0;
    const size_t values = static_cast<size_t>(got) * static_cast<size_t>(fileChannels_);
    for (size_t i = 0; i < values; ++i) {
        const float v = s.interleavedFloat[i] * 32768.0f;
        s.interleaved[i] = static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : lrintf(v));
    }
    MixToMono(s.interleaved.data(), static_cast<int>(got), fileChannels_, out);
    return static_cast<int>(got);
}

}  // namespace media
}  // namespace voe
