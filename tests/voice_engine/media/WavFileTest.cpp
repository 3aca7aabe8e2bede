#include "codec/MediaFormat.h"
#include "device/WavReader.h"
#include "device/WavWriter.h"
#include "webrtc/voe_host.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace voe {
namespace media {
namespace {

int ProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

class WavFiles : public ::testing::Test {
protected:
    // Names differ between processes: test binaries of several builds, or
    // copies of one, run at once and share the temporary directory.
    std::string Path(const char* name)
    {
        std::string p = ::testing::TempDir() + "media_wav_" + process_ + "_" + std::to_string(counter_++) + "_" + name;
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
    const std::string process_ = std::to_string(ProcessId()) + "_" + std::to_string(std::random_device()());
};

std::vector<int16_t> Ramp(int n)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 7 - 3000);
    return v;
}

// What the writer writes, the reader reads back sample for sample; before
// Close the header counts at least every full second written (the file of
// a process that died stays readable), after it 44 bytes + 2 per sample.
TEST_F(WavFiles, WriteThenReadIsExact)
{
    const std::string path = Path("ramp.wav");
    const int total = kSampleRate + 1000;
    std::vector<int16_t> ramp = Ramp(total);
    WavWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str()));
    EXPECT_EQ(kSampleRate - 400, writer.Write(ramp.data(), kSampleRate - 400));
    EXPECT_EQ(1400, writer.Write(ramp.data() + kSampleRate - 400, 1400));
    EXPECT_EQ(total, writer.SamplesWritten());

    {
        WavReader early;  // while the writer still has the file open
        ASSERT_TRUE(early.Open(path.c_str(), false)) << early.Error();
        std::vector<int16_t> got(total + 200);
        const int seen = early.Read(got.data(), total + 200);
        EXPECT_GE(seen, kSampleRate);
        EXPECT_LE(seen, total);
    }
    writer.Close();
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(44 + 2 * total, ftell(f));
    fclose(f);

    WavReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), false)) << reader.Error();
    EXPECT_EQ(kSampleRate, reader.FileRate());
    EXPECT_EQ(1, reader.FileChannels());
    std::vector<int16_t> got(total);
    EXPECT_EQ(300, reader.Read(got.data(), 300));
    EXPECT_EQ(total - 300, reader.Read(got.data() + 300, total));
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

// A PCM 16-bit WAV file written byte by byte: the 44-byte header, then
// the interleaved samples, little-endian.
std::vector<uint8_t> WavBytes(int rate, int channels, int bits, const std::vector<int16_t>& interleaved)
{
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * 2);
    const uint32_t byteRate = static_cast<uint32_t>(rate * channels * bits / 8);
    auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    auto le16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    le32(v, 36 + dataBytes);                  // RIFF size
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le32(v, 16);                              // fmt chunk size
    le16(v, 1);                               // PCM
    le16(v, static_cast<uint32_t>(channels));
    le32(v, static_cast<uint32_t>(rate));
    le32(v, byteRate);
    le16(v, static_cast<uint32_t>(channels * bits / 8));  // bytes per frame
    le16(v, static_cast<uint32_t>(bits));
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    le32(v, dataBytes);
    for (int16_t x : interleaved) le16(v, static_cast<uint16_t>(x));
    return v;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Amplitude of 1 kHz in 16 kHz samples [from, to).
double Amplitude1k(const std::vector<int16_t>& x, int from, int to)
{
    double re = 0, im = 0;
    for (int i = from; i < to; ++i) {
        re += x[i] * cos(2 * kPi * 1000 * i / 16000.0);
        im += x[i] * sin(2 * kPi * 1000 * i / 16000.0);
    }
    return 2 * sqrt(re * re + im * im) / (to - from);
}

// Files of another format are converted: an 8 kHz stereo file whose left
// channel holds a 1 kHz tone and whose right channel holds it at half the
// amplitude mixes to mono and comes out at 16 kHz with the tone kept, at
// (1 + 1/2) / 2 of the left channel's amplitude.
TEST_F(WavFiles, ConvertsRateAndChannels)
{
    std::vector<int16_t> frames(8000 * 2);
    for (int i = 0; i < 8000; ++i) {
        int16_t v = static_cast<int16_t>(lrint(8000 * sin(2 * kPi * 1000 * i / 8000.0)));
        frames[2 * i] = v;
        frames[2 * i + 1] = static_cast<int16_t>(v / 2);
    }
    const std::string path = Path("stereo8k.wav");
    WriteFile(path, WavBytes(8000, 2, 16, frames));

    WavReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), false)) << reader.Error();
    EXPECT_EQ(8000, reader.FileRate());
    EXPECT_EQ(2, reader.FileChannels());
    std::vector<int16_t> got(20000);
    int n = reader.Read(got.data(), 20000);
    EXPECT_NEAR(16000, n, 100);
    EXPECT_NEAR(6000, Amplitude1k(got, 2000, 14000), 300);
}

// libsndfile brings any rate: 48 kHz comes down to 16 kHz.
TEST_F(WavFiles, ConvertsAnyRate)
{
    std::vector<int16_t> samples(48000);
    for (int i = 0; i < 48000; ++i) samples[i] = static_cast<int16_t>(lrint(8000 * sin(2 * kPi * 1000 * i / 48000.0)));
    const std::string path = Path("mono48k.wav");
    WriteFile(path, WavBytes(48000, 1, 16, samples));
    WavReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), true)) << reader.Error();
    std::vector<int16_t> got(32000);
    EXPECT_EQ(32000, reader.Read(got.data(), 32000));  // looped into a second pass
    EXPECT_NEAR(8000, Amplitude1k(got, 2000, 14000), 400);
}

// A WAV file of 32-bit float samples (format tag 3), little-endian.
std::vector<uint8_t> FloatWavBytes(int rate, const std::vector<float>& samples)
{
    std::vector<int16_t> none;
    std::vector<uint8_t> v = WavBytes(rate, 1, 32, none);
    v[20] = 3;  // format tag: IEEE float
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 4);
    for (int i = 0; i < 4; ++i) {
        v[4 + i] = static_cast<uint8_t>((36 + dataBytes) >> (8 * i));  // RIFF size
        v[40 + i] = static_cast<uint8_t>(dataBytes >> (8 * i));       // data size
    }
    for (float x : samples) {
        uint32_t bits;
        memcpy(&bits, &x, 4);
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return v;
}

// A float file plays at its own level (a tone at 0.5 of full scale comes
// out at 16384), not as silence (short reads of float samples are not
// scaled: it came out with a peak of 1); a file with a header and no
// samples is refused with that reason, which the host API hands on.
TEST_F(WavFiles, ReadsFloatSamplesAndRefusesAnEmptyFile)
{
    std::vector<float> tone(16000);
    for (int i = 0; i < 16000; ++i) tone[i] = static_cast<float>(0.5 * sin(2 * kPi * 1000 * i / 16000.0));
    const std::string floatPath = Path("float.wav");
    WriteFile(floatPath, FloatWavBytes(16000, tone));
    WavReader reader;
    ASSERT_TRUE(reader.Open(floatPath.c_str(), false)) << reader.Error();
    std::vector<int16_t> got(16000);
    ASSERT_EQ(16000, reader.Read(got.data(), 16000));
    EXPECT_NEAR(16384, Amplitude1k(got, 0, 16000), 100);

    const std::string emptyPath = Path("empty.wav");
    WriteFile(emptyPath, WavBytes(16000, 1, 16, {}));
    WavReader empty;
    EXPECT_FALSE(empty.Open(emptyPath.c_str(), true));
    EXPECT_NE(std::string::npos, empty.Error().find("no samples")) << empty.Error();
    EXPECT_EQ(-1, webrtc::VoEHost::AddWavFileMicrophone(emptyPath.c_str(), false));
    char why[256];
    const int length = webrtc::VoEHost::GetLastDeviceError(why, sizeof why);
    EXPECT_EQ(emptyPath + ": the file holds no samples", std::string(why));
    EXPECT_EQ(static_cast<int>(strlen(why)), length);
    char cut[8];
    EXPECT_EQ(length, webrtc::VoEHost::GetLastDeviceError(cut, sizeof cut));
    EXPECT_EQ(7u, strlen(cut)) << "cut to the buffer, terminated";
}

// Float samples at and beyond full scale come out at the ends of the
// 16-bit range, never wrapped round to the other sign (1.0 * 32768 does
// not fit in 16 bits); a full-scale tone keeps its peaks and its sign.
TEST_F(WavFiles, FloatAtFullScaleClipsAndNeverWraps)
{
    struct Row {
        float in;
        int16_t out;
    } rows[] = {
        {1.0f, 32767}, {-1.0f, -32768}, {1.5f, 32767}, {-2.0f, -32768}, {0.999f, 32735},
        {-0.5f, -16384}, {0.25f, 8192}, {0.0f, 0},
    };
    std::vector<float> in;
    for (const Row& r : rows) in.push_back(r.in);
    const std::string path = Path("full.wav");
    WriteFile(path, FloatWavBytes(16000, in));
    WavReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), false)) << reader.Error();
    std::vector<int16_t> got(in.size());
    ASSERT_EQ(static_cast<int>(in.size()), reader.Read(got.data(), static_cast<int>(got.size())));
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(rows[i].out, got[i]) << "float " << rows[i].in;

    // 1 kHz, with a sample on every peak.
    std::vector<float> tone(16000);
    for (int i = 0; i < 16000; ++i) tone[i] = static_cast<float>(sin(2 * kPi * 1000 * i / 16000.0));
    WriteFile(path, FloatWavBytes(16000, tone));
    WavReader full;
    ASSERT_TRUE(full.Open(path.c_str(), false)) << full.Error();
    std::vector<int16_t> out(16000);
    ASSERT_EQ(16000, full.Read(out.data(), 16000));
    int peak = 0;
    for (int i = 0; i < 16000; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(out[i])));
        ASSERT_LE(std::abs(out[i] - 32768.0 * tone[i]), 2.0) << "sample " << i << " of " << tone[i];
    }
    EXPECT_GE(peak, 32767);
}

}  // namespace
}  // namespace media
}  // namespace voe
