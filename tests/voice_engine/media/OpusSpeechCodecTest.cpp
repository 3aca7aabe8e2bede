#include "codec/MediaFormat.h"
#include "codec/OpusSpeechDecoder.h"
#include "codec/OpusSpeechEncoder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string.h>

#include <vector>

#include "SpeechLikeSignal.h"

#include <opus/opus.h>

namespace voe {
namespace media {
namespace {

// Three seconds of each kind of input that drives the encoder to its
// extremes: speech with pauses, loud speech that clips, white noise (the
// largest frames), and digital silence (the smallest).
std::vector<int16_t> MixedInput()
{
    std::vector<int16_t> v;
    test::SpeechLikeSignal speech(5, 9000);
    std::vector<int16_t> s = speech.Take(kSampleRate * 3);
    v.insert(v.end(), s.begin(), s.end());
    test::SpeechLikeSignal loud(6, 40000);
    s = loud.Take(kSampleRate * 3);
    v.insert(v.end(), s.begin(), s.end());
    s = test::WhiteNoise(kSampleRate * 3, 8000);
    v.insert(v.end(), s.begin(), s.end());
    v.insert(v.end(), kSampleRate * 3, 0);
    return v;
}

class OpusFrameSizes : public ::testing::TestWithParam<int> {};

// At every allowed bit rate each frame is a standard wideband Opus packet
// of three 10 ms frames (480 samples at 16 kHz), at most 128 bytes, never
// the 13 bytes of a silence descriptor, and a plain libopus decoder at
// 48 kHz (as any RFC 7587 receiver would run) takes it.
TEST_P(OpusFrameSizes, EveryFrameIsAValidPacketWithinTheLimits)
{
    const int rate = GetParam();
    OpusSpeechEncoder encoder(rate);
    ASSERT_TRUE(encoder.IsValid());
    int error = 0;
    OpusDecoder* plain = opus_decoder_create(48000, 1, &error);
    ASSERT_EQ(OPUS_OK, error);
    std::vector<int16_t> input = MixedInput();
    int smallest = 1000, largest = 0;
    for (size_t pos = 0; pos + kFrameSamples <= input.size(); pos += kFrameSamples) {
        uint8_t frame[kMaxFrameBytes + 32];
        memset(frame, 0xEE, sizeof(frame));
        int n = encoder.Encode(&input[pos], frame, sizeof(frame));
        ASSERT_GT(n, 0) << "at sample " << pos;
        ASSERT_LE(n, kMaxFrameBytes) << "at sample " << pos;
        ASSERT_NE(kSidBytes, n) << "at sample " << pos;
        ASSERT_EQ(0xEE, frame[kMaxFrameBytes]) << "wrote past the frame limit";
        ASSERT_EQ(3, opus_packet_get_nb_frames(frame, n));
        ASSERT_EQ(OPUS_BANDWIDTH_WIDEBAND, opus_packet_get_bandwidth(frame));
        ASSERT_EQ(kFrameSamples, opus_packet_get_nb_samples(frame, n, kSampleRate));
        int16_t out[1440];
        ASSERT_EQ(1440, opus_decode(plain, frame, n, out, 1440, 0)) << "at sample " << pos;
        if (n < smallest) smallest = n;
        if (n > largest) largest = n;
    }
    opus_decoder_destroy(plain);
    RecordProperty("smallest_frame", smallest);
    RecordProperty("largest_frame", largest);
}

INSTANTIATE_TEST_SUITE_P(AllowedRates, OpusFrameSizes,
                         ::testing::Values(10000, 12000, 15000, 16000, 20000, 24000, 28000, 32000));

std::vector<uint8_t> EncodeAll(OpusSpeechEncoder& encoder, const std::vector<int16_t>& in)
{
    std::vector<uint8_t> wire;
    for (size_t pos = 0; pos + kFrameSamples <= in.size(); pos += kFrameSamples) {
        uint8_t frame[kMaxFrameBytes];
        int n = encoder.Encode(&in[pos], frame, sizeof(frame));
        if (n > 0) wire.insert(wire.end(), frame, frame + n);
    }
    return wire;
}

// The rate setter changes what goes on the wire: the bytes of noise grow
// with the rate; a refused rate leaves the output byte for byte as that
// of an encoder left at its rate.
TEST(OpusSpeechEncoder, BitRateShowsInTheFrameSizes)
{
    std::vector<int16_t> noise = test::WhiteNoise(kSampleRate * 2, 6000);
    OpusSpeechEncoder reference(20000);
    const std::vector<uint8_t> atDefault = EncodeAll(reference, noise);

    const int accepted[] = {10000, 16000, 24000, 32000};
    size_t previous = 0;
    for (int rate : accepted) {
        OpusSpeechEncoder encoder(20000);
        EXPECT_TRUE(encoder.SetBitRate(rate));
        EXPECT_EQ(rate, encoder.BitRate());
        size_t bytes = EncodeAll(encoder, noise).size();
        EXPECT_GT(bytes, previous) << rate;
        // Noise at constrained VBR: no more than the rate allows.
        EXPECT_LT(bytes * 8.0 / 2.0, rate * 1.1) << rate;
        previous = bytes;
    }
    for (int rate : {9999, 32001, 0, -20000}) {
        OpusSpeechEncoder encoder(20000);
        EXPECT_FALSE(encoder.SetBitRate(rate));
        EXPECT_EQ(20000, encoder.BitRate());
        EXPECT_EQ(atDefault, EncodeAll(encoder, noise)) << rate;
    }
}

// Every accepted rate takes effect, not only those that fill whole bytes
// per 10 ms part: libopus rounds a 10 ms budget down to whole bytes, so
// parts told the frame's rate coded 15000 to 15199 bit/s alike (the frame's
// budget 14.67 kbit/s) and 16000 to 16799 alike (16.27). Shared out over
// the frame's three parts, with the remainder carried to the next frame,
// a little more rate gives different frames and no fewer bytes. (Near
// 10000 bit/s SILK's 10 ms frames sit at their lowest quality step, where
// a little more rate changes nothing either way.)
TEST(OpusSpeechEncoder, EveryRateStepTakesEffect)
{
    std::vector<int16_t> noise = test::WhiteNoise(kSampleRate * 6, 8000);
    const int pairs[][2] = {{15000, 15100}, {16000, 16200}, {20000, 20250}, {28000, 28100}};
    for (const auto& pair : pairs) {
        OpusSpeechEncoder lower(pair[0]), higher(pair[1]);
        const std::vector<uint8_t> a = EncodeAll(lower, noise), b = EncodeAll(higher, noise);
        EXPECT_NE(a, b) << pair[1] << " bit/s coded as " << pair[0];
        EXPECT_GE(b.size(), a.size()) << pair[1] << " bit/s spent less than " << pair[0];
    }
}

// With in-band FEC on, or coded for loss, every frame still holds three
// matching parts of wideband audio within the limits, for speech and for
// the inputs that make the largest frames.
TEST(OpusSpeechEncoder, FecKeepsFramesValid)
{
    test::SpeechLikeSignal speech(4, 9000);
    std::vector<int16_t> in = speech.Take(kSampleRate * 3);
    const std::vector<int16_t> mixed = MixedInput();
    in.insert(in.end(), mixed.begin(), mixed.end());
    struct Setting {
        int fec;
        int expectedLoss;
    } settings[] = {{30, 0}, {5, 10}, {0, 10}, {0, 100}};
    for (const Setting& setting : settings) {
        for (int rate : {10000, 15000, 32000}) {
            SCOPED_TRACE(testing::Message() << "fec " << setting.fec << ", expected loss " << setting.expectedLoss
                                            << ", " << rate << " bit/s");
            OpusSpeechEncoder encoder(rate);
            ASSERT_TRUE(encoder.SetExpectedLoss(setting.expectedLoss));
            ASSERT_TRUE(encoder.SetFec(setting.fec));
            for (size_t pos = 0; pos + kFrameSamples <= in.size(); pos += kFrameSamples) {
                uint8_t frame[kMaxFrameBytes];
                int n = encoder.Encode(&in[pos], frame, sizeof(frame));
                ASSERT_GT(n, 0) << "at " << pos;
                ASSERT_LE(n, kMaxFrameBytes);
                ASSERT_NE(kSidBytes, n);
                ASSERT_EQ(OPUS_BANDWIDTH_WIDEBAND, opus_packet_get_bandwidth(frame)) << "at " << pos;
                ASSERT_EQ(3, opus_packet_get_nb_frames(frame, n)) << "at " << pos;
                ASSERT_EQ(kFrameSamples, opus_packet_get_nb_samples(frame, n, kSampleRate));
            }
        }
    }
    OpusSpeechEncoder encoder;
    EXPECT_FALSE(encoder.SetFec(-1));
    EXPECT_FALSE(encoder.SetFec(101));
    EXPECT_FALSE(encoder.SetExpectedLoss(-1));
    EXPECT_FALSE(encoder.SetExpectedLoss(101));
}

// A 13-byte Opus packet is padded to 14 bytes and decodes to exactly the
// same audio; other lengths pass untouched.
TEST(OpusSpeechEncoder, SidLengthIsPaddedAway)
{
    int error = 0;
    OpusEncoder* cbr = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    ASSERT_EQ(OPUS_OK, error);
    // Constant bit rate: 10400 bit/s makes every 10 ms packet 13 bytes.
    opus_encoder_ctl(cbr, OPUS_SET_VBR(0));
    opus_encoder_ctl(cbr, OPUS_SET_BITRATE(10400));
    test::SpeechLikeSignal speech;
    std::vector<int16_t> pcm = speech.Take(160);
    uint8_t packet[32];
    int n = opus_encode(cbr, pcm.data(), 160, packet, 13);
    opus_encoder_destroy(cbr);
    ASSERT_EQ(kSidBytes, n);

    uint8_t padded[32];
    memcpy(padded, packet, sizeof(packet));
    ASSERT_EQ(kSidBytes + 1, OpusSpeechEncoder::AvoidSidLength(padded, n));

    OpusSpeechDecoder a, b;
    int16_t outA[480], outB[480];
    ASSERT_EQ(160, a.Decode(packet, n, outA, 480));
    ASSERT_EQ(160, b.Decode(padded, kSidBytes + 1, outB, 480));
    EXPECT_EQ(0, memcmp(outA, outB, 160 * sizeof(int16_t)));

    for (int len : {1, 12, 14, 128}) EXPECT_EQ(len, OpusSpeechEncoder::AvoidSidLength(padded, len));
}

// Finds the lag (codec delay) at which decoded speech lines up best with
// the input and returns the signal-to-error ratio there, in dB.
double AlignedSnr(const std::vector<int16_t>& in, const std::vector<int16_t>& out)
{
    double best = -100;
    for (int lag = 0; lag < 400; ++lag) {
        double signal = 0, error = 0;
        for (size_t i = 4000; i + lag < out.size() && i < in.size(); ++i) {
            double d = out[i + lag] - in[i];
            signal += double(in[i]) * in[i];
            error += d * d;
        }
        if (error > 0) best = fmax(best, 10 * log10(signal / error));
    }
    return best;
}

// Speech comes back as speech: the decoded signal, lined up for the codec
// delay, follows the input waveform well enough at the lowest and the
// highest rate, and the higher rate is the closer one.
TEST(OpusSpeechCodec, RoundTripKeepsTheSpeech)
{
    test::SpeechLikeSignal speech(9, 8000);
    std::vector<int16_t> in = speech.Take(kSampleRate * 4);
    double snr[2];
    const int rates[2] = {10000, 32000};
    for (int r = 0; r < 2; ++r) {
        OpusSpeechEncoder encoder(rates[r]);
        OpusSpeechDecoder decoder;
        std::vector<int16_t> out;
        for (size_t pos = 0; pos + kFrameSamples <= in.size(); pos += kFrameSamples) {
            uint8_t frame[kMaxFrameBytes];
            int n = encoder.Encode(&in[pos], frame, sizeof(frame));
            ASSERT_GT(n, 0);
            int16_t pcm[kFrameSamples];
            ASSERT_EQ(kFrameSamples, decoder.Decode(frame, n, pcm));
            out.insert(out.end(), pcm, pcm + kFrameSamples);
        }
        snr[r] = AlignedSnr(in, out);
    }
    // SILK is a parametric coder: it does not keep the waveform exactly,
    // but at these rates it stays well above 0 dB on voiced sounds.
    EXPECT_GT(snr[0], 3.0);
    EXPECT_GT(snr[1], snr[0]);
}

// Packets from the network: whatever the bytes, a refused packet gives -1
// and zeros, and the decoder still decodes the next good frame.
TEST(OpusSpeechDecoder, RefusesMalformedPacketsAndStaysUsable)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        int maxSamples;
    };
    // A 60 ms packet: TOC of SILK wideband 60 ms (config 11), code 0.
    std::vector<uint8_t> sixty(20, 0);
    sixty[0] = (11 << 3);
    const Row rows[] = {
        {"empty", {}, 480},
        {"code 3 without its count byte", {0x4B}, 480},
        {"code 3 with zero frames", {0x4B, 0x00}, 480},
        {"code 1 with an odd payload", {0x49, 0x11, 0x22}, 480},
        {"code 2 length past the end", {0x4A, 0xFB, 0x01}, 480},
        {"longer than the buffer", sixty, 480},
    };
    OpusSpeechEncoder encoder;
    OpusSpeechDecoder decoder;
    test::SpeechLikeSignal speech;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int16_t pcm[480];
        for (int16_t& s : pcm) s = 0x5555;
        std::vector<uint8_t> exact(r.bytes);  // exact size: over-reads show under ASan
        EXPECT_EQ(-1, decoder.Decode(exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()),
                                     pcm, r.maxSamples));
        for (int16_t s : pcm) ASSERT_EQ(0, s);
        std::vector<int16_t> in = speech.Take(kFrameSamples);
        uint8_t frame[kMaxFrameBytes];
        int n = encoder.Encode(in.data(), frame, sizeof(frame));
        EXPECT_EQ(kFrameSamples, decoder.Decode(frame, n, pcm));
    }
}

// Decodes frames [0, lost) of `frames` into a fresh decoder.
void Prime(OpusSpeechDecoder& decoder, const std::vector<std::vector<uint8_t>>& frames, int lost)
{
    int16_t pcm[kFrameSamples];
    for (int f = 0; f < lost; ++f)
        ASSERT_EQ(kFrameSamples, decoder.Decode(frames[f].data(), static_cast<int>(frames[f].size()), pcm));
}

// Frames of `seconds` of speech-like signal, encoded at `rate` with in-band
// FEC for `fecPercent` (0: off).
std::vector<std::vector<uint8_t>> EncodedSpeech(int rate, int fecPercent, double seconds, uint32_t seed = 3)
{
    OpusSpeechEncoder encoder(rate);
    encoder.SetComplexity(3);
    encoder.SetFec(fecPercent);
    test::SpeechLikeSignal speech(seed, 9000);
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < static_cast<int>(seconds * 1000 / 30); ++f) {
        std::vector<int16_t> in = speech.Take(kFrameSamples);
        uint8_t frame[kMaxFrameBytes];
        const int n = encoder.Encode(in.data(), frame, sizeof(frame));
        if (n < 1) return {};
        frames.emplace_back(frame, frame + n);
    }
    return frames;
}

double ErrorEnergy(const int16_t* a, const int16_t* b, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i) e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return e;
}

// A lost frame whose successor arrived, rebuilt from the successor's FEC
// data: its last 10 ms part (what the redundancy of the successor's first
// 10 ms covers) comes out closer to the loss-free decode than plain
// concealment's, summed over many lost frames; the first 20 ms are
// concealed either way.
TEST(OpusSpeechDecoder, FecFromTheSuccessorBeatsConcealment)
{
    // With 10 ms parts libopus carries the redundancy from about 28 kbit/s.
    const std::vector<std::vector<uint8_t>> frames = EncodedSpeech(32000, 5, 4.0);
    ASSERT_FALSE(frames.empty());
    constexpr int kPart = kFrameSamples / 3;
    double plcError = 0, fecError = 0;
    for (size_t lost = 10; lost + 1 < frames.size(); lost += 7) {
        OpusSpeechDecoder reference, plain, withFec;
        Prime(reference, frames, static_cast<int>(lost));
        Prime(plain, frames, static_cast<int>(lost));
        Prime(withFec, frames, static_cast<int>(lost));
        int16_t sent[kFrameSamples], concealed[kFrameSamples], recovered[kFrameSamples];
        ASSERT_EQ(kFrameSamples, reference.Decode(frames[lost].data(), static_cast<int>(frames[lost].size()), sent));
        ASSERT_EQ(kFrameSamples, plain.Conceal(concealed));
        const std::vector<uint8_t>& next = frames[lost + 1];
        ASSERT_EQ(kFrameSamples, withFec.ConcealFromNext(next.data(), static_cast<int>(next.size()), recovered));
        plcError += ErrorEnergy(sent + 2 * kPart, concealed + 2 * kPart, kPart);
        fecError += ErrorEnergy(sent + 2 * kPart, recovered + 2 * kPart, kPart);
    }
    EXPECT_LT(fecError, plcError * 0.7) << "error energy of the last 10 ms, fec " << fecError << ", plc " << plcError;
}

// A pair of frames lost together (one packet of the library's) in voiced
// speech is concealed from the decoder's history, which it keeps across
// the gap: the concealment starts at the speech's level (not silence, not
// a restart) and is still there at the pair's end (the codec's own
// concealment is 10-20 dB down by then: a dip that costs intelligibility),
// the first frame after the gap joins it without a step larger than the
// speech itself makes from sample to sample (no click), and a few frames
// later the output is the loss-free decode again.
TEST(OpusSpeechDecoder, ALostPairReturnsSmoothly)
{
    const std::vector<std::vector<uint8_t>> frames = EncodedSpeech(15000, 0, 6.0);
    ASSERT_FALSE(frames.empty());
    constexpr int kJoin = 2 * kFrameSamples;
    int voiced = 0, held = 0;
    for (int lost = 20; lost + 8 < static_cast<int>(frames.size()); lost += 5) {
        OpusSpeechDecoder reference, decoder;
        Prime(reference, frames, lost);
        Prime(decoder, frames, lost);
        std::vector<int16_t> clean, out;
        int16_t pcm[kFrameSamples];
        for (int f = lost; f < lost + 8; ++f) {
            ASSERT_EQ(kFrameSamples, reference.Decode(frames[f].data(), static_cast<int>(frames[f].size()), pcm));
            clean.insert(clean.end(), pcm, pcm + kFrameSamples);
            if (f < lost + 2)
                ASSERT_EQ(kFrameSamples, decoder.Conceal(pcm));
            else
                ASSERT_EQ(kFrameSamples, decoder.Decode(frames[f].data(), static_cast<int>(frames[f].size()), pcm));
            out.insert(out.end(), pcm, pcm + kFrameSamples);
        }
        const double speechLevel = test::Rms(&clean[0], 160), concealedLevel = test::Rms(&out[0], 160);
        if (speechLevel < 300 || test::Rms(&clean[kJoin], 160) < 300) continue;  // a pause: nothing to continue
        SCOPED_TRACE(lost);
        ++voiced;
        EXPECT_GT(concealedLevel, speechLevel / 2) << "the concealment does not continue the speech";
        EXPECT_LT(concealedLevel, speechLevel * 2) << "the concealment does not continue the speech";
        // The speech's level where the gap begins: the last 10 ms before
        // it and the first 10 ms of it (an onset rises across the two).
        OpusSpeechDecoder before;
        Prime(before, frames, lost - 1);
        ASSERT_EQ(kFrameSamples, before.Decode(frames[lost - 1].data(), static_cast<int>(frames[lost - 1].size()), pcm));
        const double atStart = std::min(speechLevel, test::Rms(pcm + kFrameSamples - 160, 160));
        const double end = test::Rms(&out[kJoin - 160], 160);
        // (Where the codec's concealment itself has all but vanished,
        // 30 dB down, it is not raised that far.)
        if (end > atStart / 3) ++held;
        else
            std::printf("gap at frame %d: concealment faded to %.0f against the speech's %.0f\n", lost, end, atStart);
        int speechStep = 0;
        for (size_t i = 1; i < clean.size(); ++i) speechStep = std::max(speechStep, std::abs(clean[i] - clean[i - 1]));
        const int step = std::abs(out[kJoin] - out[kJoin - 1]);
        EXPECT_LE(step, speechStep) << "step at the return " << step << ", largest step of the speech " << speechStep;
        double e = 0, s = 0;
        for (size_t i = 6 * kFrameSamples; i < out.size(); ++i) {
            e += (double(out[i]) - clean[i]) * (double(out[i]) - clean[i]);
            s += double(clean[i]) * clean[i];
        }
        // (Judged where they hold speech, not a pause's faint noise.)
        if (s > 2.0 * kFrameSamples * 300 * 300)
            EXPECT_LT(e, s * 0.1) << "error energy of the last two frames " << e << " of " << s;
    }
    EXPECT_GE(voiced, 5) << "too few gaps in voiced speech to judge";
    EXPECT_GE(held * 4, voiced * 3) << "the concealment kept the speech's level through the pair in " << held << " of "
                                    << voiced << " gaps";
}

// A lost frame is filled: plain concealment continues the speech and then
// fades out; with the next frame's FEC data the fill differs from plain
// concealment wherever the encoder found room for redundancy.
TEST(OpusSpeechDecoder, ConcealsLostFrames)
{
    // With 10 ms parts libopus carries the redundancy from about 28 kbit/s.
    OpusSpeechEncoder encoder(32000);
    ASSERT_TRUE(encoder.SetFec(20));
    test::SpeechLikeSignal speech(2, 8000);
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 40; ++f) {
        std::vector<int16_t> in = speech.Take(kFrameSamples);
        uint8_t frame[kMaxFrameBytes];
        int n = encoder.Encode(in.data(), frame, sizeof(frame));
        ASSERT_GT(n, 0);
        frames.emplace_back(frame, frame + n);
    }
    int recoveredByFec = 0;
    for (int lost = 10; lost < 30; ++lost) {
        OpusSpeechDecoder plain, withFec;
        Prime(plain, frames, lost);
        Prime(withFec, frames, lost);
        int16_t concealed[kFrameSamples], recovered[kFrameSamples];
        ASSERT_EQ(kFrameSamples, plain.Conceal(concealed));
        const std::vector<uint8_t>& next = frames[lost + 1];
        ASSERT_EQ(kFrameSamples, withFec.ConcealFromNext(next.data(), static_cast<int>(next.size()), recovered));
        if (memcmp(concealed, recovered, sizeof(concealed)) != 0) ++recoveredByFec;
    }
    EXPECT_GT(recoveredByFec, 5);

    // A long loss after speech fades out rather than buzzing on.
    OpusSpeechDecoder decoder;
    Prime(decoder, frames, 30);
    int16_t pcm[kFrameSamples];
    ASSERT_EQ(kFrameSamples, decoder.Conceal(pcm));
    double first = test::Rms(pcm, kFrameSamples);
    EXPECT_GT(first, 1.0);
    double last = first;
    for (int f = 0; f < 10; ++f) {
        ASSERT_EQ(kFrameSamples, decoder.Conceal(pcm));
        last = test::Rms(pcm, kFrameSamples);
    }
    EXPECT_LT(last, first / 4);
    // Sizes that are no whole number of 2.5 ms steps are refused.
    EXPECT_EQ(-1, decoder.Conceal(pcm, 100));
}

}  // namespace
}  // namespace media
}  // namespace voe
