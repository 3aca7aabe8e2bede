#include "media/MediaFormat.h"
#include "media/WavReader.h"
#include "media/WavWriter.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#ifdef VOICE_ENGINE_FULL
#include <sndfile.h>
#endif

namespace voe {
namespace media {
namespace {

class WavFiles : public ::testing::Test {
protected:
    std::string Path(const char* name)
    {
        std::string p = ::testing::TempDir() + "media_wav_" + std::to_string(counter_++) + "_" + name;
        paths_.push_back(p);
        return p;
    }
    void TearDown() override
    {
        for (const std::string& p : paths_) remove(p.c_str());
    }

private:
    std::vector<std::string> paths_;
    int counter_ = 0;
};

std::vector<int16_t> Ramp(int n)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 7 - 3000);
    return v;
}

// What the writer writes, the reader reads back sample for sample, and the
// header is valid before Close: 44 bytes + 2 per sample.
TEST_F(WavFiles, WriteThenReadIsExact)
{
    const std::string path = Path("ramp.wav");
    std::vector<int16_t> ramp = Ramp(1000);
    WavWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str()));
    EXPECT_EQ(600, writer.Write(ramp.data(), 600));
    EXPECT_EQ(400, writer.Write(ramp.data() + 600, 400));
    EXPECT_EQ(1000, writer.SamplesWritten());

    {
        WavReader early;  // while the writer still has the file open
        ASSERT_TRUE(early.Open(path.c_str(), false)) << early.Error();
        std::vector<int16_t> got(1200);
        EXPECT_EQ(1000, early.Read(got.data(), 1200));
    }
    writer.Close();
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(44 + 2000, ftell(f));
    fclose(f);

    WavReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), false)) << reader.Error();
    EXPECT_EQ(kSampleRate, reader.FileRate());
    EXPECT_EQ(1, reader.FileChannels());
    std::vector<int16_t> got(1000);
    EXPECT_EQ(300, reader.Read(got.data(), 300));
    EXPECT_EQ(700, reader.Read(got.data() + 300, 1000));
    EXPECT_EQ(ramp, got);
    EXPECT_EQ(0, reader.Read(got.data(), 10));
}

// A looping reader starts over at the end and always fills the request.
TEST_F(WavFiles, LoopStartsOver)
{
    const std::string path = Path("short.wav");
    std::vector<int16_t> ramp = Ramp(250);
    WavWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str()));
    writer.Write(ramp.data(), 250);
    writer.Close();

    WavReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), true));
    std::vector<int16_t> got(1000);
    ASSERT_EQ(1000, reader.Read(got.data(), 1000));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ramp[i % 250], got[i]) << i;
}

TEST_F(WavFiles, RefusesWhatIsNoAudioFile)
{
    const std::string text = Path("text.wav");
    FILE* f = fopen(text.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs("RIFF this is not a wave file at all, just some text", f);
    fclose(f);
    struct Row {
        const char* name;
        std::string path;
    };
    const Row rows[] = {{"missing", Path("missing.wav")}, {"text", text}, {"directory", ::testing::TempDir()}};
    for (const Row& r : rows) {
        WavReader reader;
        EXPECT_FALSE(reader.Open(r.path.c_str(), true)) << r.name;
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_FALSE(reader.Error().empty()) << r.name;
        int16_t buffer[16];
        EXPECT_EQ(0, reader.Read(buffer, 16)) << r.name;
    }
    WavWriter writer;
    EXPECT_FALSE(writer.Open((::testing::TempDir() + "no/such/dir/x.wav").c_str()));
}

#ifdef VOICE_ENGINE_FULL

// Files of another format are converted: a 48 kHz stereo file whose left
// channel holds a 1 kHz tone and whose right channel holds it at half the
// amplitude mixes to mono and comes out at 16 kHz with the tone kept.
TEST_F(WavFiles, ConvertsRateAndChannels)
{
    const std::string path = Path("stereo48k.wav");
    SF_INFO info = {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file);
    std::vector<int16_t> frames(48000 * 2);
    for (int i = 0; i < 48000; ++i) {
        int16_t v = static_cast<int16_t>(lrint(8000 * sin(2 * kPi * 1000 * i / 48000.0)));
        frames[2 * i] = v;                              // left: the tone
        frames[2 * i + 1] = static_cast<int16_t>(v / 2);  // right: half of it
    }
    sf_writef_short(file, frames.data(), 48000);
    sf_close(file);

    WavReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), false)) << reader.Error();
    EXPECT_EQ(48000, reader.FileRate());
    EXPECT_EQ(2, reader.FileChannels());
    std::vector<int16_t> got(20000);
    int n = reader.Read(got.data(), 20000);
    EXPECT_NEAR(16000, n, 100);
    // Mono mix: (1 + 1/2) / 2 of the tone, at 1 kHz of the 16 kHz output.
    double re = 0, im = 0;
    for (int i = 2000; i < 14000; ++i) {
        re += got[i] * cos(2 * kPi * 1000 * i / 16000.0);
        im += got[i] * sin(2 * kPi * 1000 * i / 16000.0);
    }
    EXPECT_NEAR(6000, 2 * sqrt(re * re + im * im) / 12000, 300);
}

#else

// The reduced build reads only 16 kHz mono 16-bit PCM and says so.
TEST_F(WavFiles, ReducedBuildRefusesOtherFormats)
{
    const std::string path = Path("8k.wav");
    // A valid 8 kHz mono 16-bit header with 4 samples.
    const uint8_t wav[] = {
        'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E',  // RIFF, size, WAVE
        'f', 'm', 't', ' ', 16, 0, 0, 0,                      // fmt chunk of 16 bytes
        1, 0, 1, 0,                                           // PCM, 1 channel
        0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0,                   // 8000 Hz, 16000 bytes/s
        2, 0, 16, 0,                                          // 2 bytes/frame, 16 bits
        'd', 'a', 't', 'a', 8, 0, 0, 0,                       // data chunk of 8 bytes
        1, 0, 2, 0, 3, 0, 4, 0,
    };
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(wav, 1, sizeof(wav), f);
    fclose(f);
    WavReader reader;
    EXPECT_FALSE(reader.Open(path.c_str(), false));
    EXPECT_EQ(8000, reader.FileRate());
    EXPECT_NE(std::string::npos, reader.Error().find("16 kHz"));
}

#endif

}  // namespace
}  // namespace media
}  // namespace voe
