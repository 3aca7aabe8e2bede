#include "WavDevices.h"

#if VOICE_ENGINE_FULL
#include <sndfile.h>

#include <cstring>
#include <vector>

namespace voe {

namespace {

class WavMicrophone : public RecordingDevice {
public:
    WavMicrophone(const std::string& path, bool loop) : loop_(loop) {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        file_ = sf_open(path.c_str(), SFM_READ, &info);
        if (file_ != nullptr && (info.samplerate != kSampleRate || info.channels != 1)) {
            sf_close(file_);
            file_ = nullptr;
        }
    }
    ~WavMicrophone() override {
        if (file_ != nullptr) sf_close(file_);
    }
    bool Usable() const override { return file_ != nullptr; }
    void Read(int16_t block[kBlockSamples]) override {
        int got = 0;
        bool justRewound = false;
        while (file_ != nullptr && got < kBlockSamples) {
            const sf_count_t n = sf_read_short(file_, block + got, kBlockSamples - got);
            got += static_cast<int>(n);
            if (got >= kBlockSamples || !loop_) break;
            if (n == 0 && justRewound) break;  // an empty file
            justRewound = sf_seek(file_, 0, SEEK_SET) == 0;
            if (!justRewound) break;
        }
        if (got < kBlockSamples) std::memset(block + got, 0, (kBlockSamples - got) * sizeof(int16_t));
    }

private:
    SNDFILE* file_ = nullptr;
    bool loop_;
};

class WavSpeaker : public PlayoutDevice {
public:
    explicit WavSpeaker(const std::string& path) {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        info.samplerate = kSampleRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    }
    ~WavSpeaker() override {
        if (file_ != nullptr) sf_close(file_);
    }
    bool Usable() const override { return file_ != nullptr; }
    void Write(const int16_t block[kBlockSamples]) override {
        if (file_ != nullptr) sf_write_short(file_, block, kBlockSamples);
    }

private:
    SNDFILE* file_ = nullptr;
};

}  // namespace

bool WavFileReadable(const std::string& path) { return WavMicrophone(path, false).Usable(); }

std::unique_ptr<RecordingDevice> OpenWavMicrophone(const std::string& path, bool loop) {
    return std::unique_ptr<RecordingDevice>(new WavMicrophone(path, loop));
}

std::unique_ptr<PlayoutDevice> OpenWavSpeaker(const std::string& path) {
    return std::unique_ptr<PlayoutDevice>(new WavSpeaker(path));
}

}  // namespace voe

#endif  // VOICE_ENGINE_FULL
