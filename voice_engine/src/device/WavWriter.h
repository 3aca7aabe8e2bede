// Writes 16 kHz mono 16-bit PCM WAV files through libsndfile. The header
// is brought up to date at Close and whenever another second of audio has
// been written, so a file whose process ended without closing it still
// reads up to its last full second.
#ifndef VOE_MEDIA_WAV_WRITER_H
#define VOE_MEDIA_WAV_WRITER_H

#include <stdint.h>

#include <string>

namespace voe {
namespace media {

class WavWriter {
public:
    WavWriter();
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or truncates) path; false when it cannot.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const;
    const std::string& Error() const { return error_; }

    // Appends n samples; returns how many were written.
    int Write(const int16_t* pcm, int n);
    long long SamplesWritten() const { return written_; }

private:
    struct State;
    State* state_;
    long long written_;
    std::string error_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_WAV_WRITER_H
