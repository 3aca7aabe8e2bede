// Reads a WAV (or any libsndfile-readable) file as 16 kHz mono 16-bit
// audio, optionally looping. A file of another rate or channel count is
// converted: channels are mixed to mono, the rate is resampled.
#ifndef VOE_MEDIA_WAV_READER_H
#define VOE_MEDIA_WAV_READER_H

#include <stdint.h>

#include <string>

namespace voe {
namespace media {

class WavReader {
public:
    WavReader();
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // False when the file cannot be opened or read as audio (Error() says
    // why); a reader that failed to open reads nothing.
    bool Open(const char* path, bool loop);
    void Close();
    bool IsOpen() const;
    const std::string& Error() const { return error_; }

    // Writes up to n samples at 16 kHz; returns how many. With loop set it
    // starts over at the end and always fills n (unless the file holds no
    // samples at all); without, it returns fewer at the end and 0 after.
    int Read(int16_t* out, int n);

    // Properties of the file itself.
    int FileRate() const { return fileRate_; }
    int FileChannels() const { return fileChannels_; }

private:
    struct State;
    bool Rewind();
    int ReadFileMono(int16_t* out, int n);

    State* state_;
    bool loop_;
    int fileRate_;
    int fileChannels_;
    std::string error_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_WAV_READER_H
