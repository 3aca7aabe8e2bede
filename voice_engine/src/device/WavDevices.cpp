#include "WavDevices.h"

#include <cstring>

#include "device/WavReader.h"
#include "device/WavWriter.h"

namespace voe {

namespace {

class WavMicrophone : public RecordingDevice {
public:
    WavMicrophone(const std::string& path, bool loop) { reader_.Open(path.c_str(), loop); }
    bool Usable() const override { return reader_.IsOpen(); }
    const std::string& Error() const { return reader_.Error(); }
    void Read(int16_t block[kBlockSamples]) override {
        int got = reader_.IsOpen() ? reader_.Read(block, kBlockSamples) : 0;
        if (got < 0) got = 0;
        if (got < kBlockSamples) std::memset(block + got, 0, (kBlockSamples - got) * sizeof(int16_t));
    }

private:
    media::WavReader reader_;
};

class WavSpeaker : public PlayoutDevice {
public:
    explicit WavSpeaker(const std::string& path) { writer_.Open(path.c_str()); }
    bool Usable() const override { return writer_.IsOpen(); }
    void Write(const int16_t block[kBlockSamples]) override {
        if (writer_.IsOpen()) writer_.Write(block, kBlockSamples);
    }

private:
    media::WavWriter writer_;
};

}  // namespace

bool WavFileReadable(const std::string& path, std::string* why) {
    WavMicrophone microphone(path, false);
    if (why != nullptr) *why = microphone.Usable() ? std::string() : microphone.Error();
    return microphone.Usable();
}

std::unique_ptr<RecordingDevice> OpenWavMicrophone(const std::string& path, bool loop) {
    return std::unique_ptr<RecordingDevice>(new WavMicrophone(path, loop));
}

std::unique_ptr<PlayoutDevice> OpenWavSpeaker(const std::string& path) {
    return std::unique_ptr<PlayoutDevice>(new WavSpeaker(path));
}

}  // namespace voe
