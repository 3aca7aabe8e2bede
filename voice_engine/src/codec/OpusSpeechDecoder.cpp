#include "OpusSpeechDecoder.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "MediaFormat.h"

#include <opus/opus.h>

namespace voe {
namespace media {


namespace {
constexpr int kMaxPacketSamples = kSampleRate * 120 / 1000;  // Opus limit
constexpr int kBlock = kSampleRate / 100;                     // 10 ms

// The codec's own concealment fades fast: in voiced speech it is 10-20 dB
// down 60 ms into a gap, so that a lost pair (one packet of the library's)
// comes out as a dip to near silence. Concealment holds the level of the
// last decoded 10 ms for kHoldMs and fades by kFadeDbPer10Ms after that,
// raising the codec's output (by at most kMaxGain, never above that level)
// where it fell below. Measured on espeak speech, codec alone, packets of
// two frames lost at random (3 / 10 / 20 %) or in bursts (10 %), five
// seeds, STOI median: 0.955 / 0.889 / 0.791 / 0.894 with the codec's
// fade, 0.955 / 0.897 / 0.806 / 0.903 held for 60 ms and fading 1 dB per
// 10 ms (the lowest of the seeds 0.924 / 0.863 / 0.777 / 0.777 ->
// 0.929 / 0.871 / 0.794 / 0.803); held 30 or 40 ms, or fading 1.5 or 2 dB,
// came out between the two.
constexpr int kHoldMs = 60;
// The first audio after concealment fades in from the concealment's own
// continuation over 5 ms: the codec's output after a gap starts low and
// without regard to the raised concealment's waveform.
constexpr int kJoin = kSampleRate / 200;
constexpr double kFadeDbPer10Ms = 1.0;
constexpr double kMaxGain = 16.0;

double BlockRms(const int16_t* x, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return n > 0 ? sqrt(e / n) : 0.0;
}
}  // namespace

struct OpusSpeechDecoder::State {
    OpusDecoder* decoder = nullptr;
    std::vector<uint8_t> copy;  // the decoder, to try a decode on
    double level = 0;           // RMS of the last 10 ms decoded
    int concealedMs = 0;        // concealed since then
    double gain = 1;            // on the last concealed sample

    void Decoded(const int16_t* pcm, int n)
    {
        if (n >= kBlock) level = BlockRms(pcm + n - kBlock, kBlock);
        concealedMs = 0;
        gain = 1;
    }

    // pcm (n samples), the first audio after concealment, fades in from
    // `continued`, what concealment would have played there.
    static void Join(const int16_t* continued, int16_t* pcm, int n)
    {
        const int len = n < kJoin ? n : kJoin;
        for (int i = 0; i < len; ++i) {
            const double w = (i + 0.5) / len;
            pcm[i] = static_cast<int16_t>(lrint(continued[i] * (1 - w) + pcm[i] * w));
        }
    }

    // Raises the codec's concealment in pcm (n samples, whole 2.5 ms
    // steps) towards the held level, 10 ms at a time, the gain moving
    // smoothly from block to block.
    void Hold(int16_t* pcm, int n)
    {
        for (int at = 0; at < n; at += kBlock) {
            const int len = n - at < kBlock ? n - at : kBlock;
            const int fadeMs = concealedMs > kHoldMs ? concealedMs - kHoldMs : 0;
            const double target = level * pow(10.0, -kFadeDbPer10Ms * fadeMs / 10.0 / 20.0);
            const double rms = BlockRms(pcm + at, len);
            double g = rms > 0 ? target / rms : 1.0;
            if (g < 1) g = 1;
            if (g > kMaxGain) g = kMaxGain;
            for (int i = 0; i < len; ++i) {
                const double v = pcm[at + i] * (gain + (g - gain) * (i + 1) / len);
                pcm[at + i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : lrint(v));
            }
            gain = g;
            concealedMs += len * 1000 / kSampleRate;
        }
    }
};

OpusSpeechDecoder::OpusSpeechDecoder() : state_(new State)
{
    int error = OPUS_OK;
    state_->decoder = opus_decoder_create(kSampleRate, 1, &error);
    if (error != OPUS_OK) state_->decoder = nullptr;
    if (state_->decoder) state_->copy.resize(static_cast<size_t>(opus_decoder_get_size(1)));
}

OpusSpeechDecoder::~OpusSpeechDecoder()
{
    if (state_->decoder) opus_decoder_destroy(state_->decoder);
    delete state_;
}

bool OpusSpeechDecoder::IsValid() const { return state_->decoder != nullptr; }

int OpusSpeechDecoder::Decode(const uint8_t* data, int len, int16_t pcm[], int maxSamples)
{
    if (pcm == nullptr || maxSamples <= 0) return -1;
    if (!IsValid() || data == nullptr || len <= 0) {
        memset(pcm, 0, sizeof(int16_t) * maxSamples);
        return -1;
    }
    // Check the packet's duration first: opus_decode would refuse a packet
    // longer than the buffer, but only after looking at it; this way a
    // refused packet leaves the decoder's history alone.
    int samples = opus_decoder_get_nb_samples(state_->decoder, data, len);
    if (samples <= 0 || samples > maxSamples || samples > kMaxPacketSamples) {
        memset(pcm, 0, sizeof(int16_t) * maxSamples);
        return -1;
    }
    State& s = *state_;
    // After concealment: what it would have played next, from a copy.
    int16_t continued[kBlock];
    bool join = false;
    if (s.concealedMs > 0) {
        memcpy(s.copy.data(), s.decoder, s.copy.size());
        join = opus_decode(reinterpret_cast<OpusDecoder*>(s.copy.data()), nullptr, 0, continued, kBlock, 0) == kBlock;
        if (join) s.Hold(continued, kBlock);
    }
    int n = opus_decode(s.decoder, data, len, pcm, maxSamples, 0);
    if (n < 0) {
        memset(pcm, 0, sizeof(int16_t) * maxSamples);
        return -1;
    }
    if (join) State::Join(continued, pcm, n);
    s.Decoded(pcm, n);
    return n;
}

int OpusSpeechDecoder::Conceal(int16_t pcm[], int samples)
{
    if (pcm == nullptr || samples <= 0) return -1;
    // Opus conceals in whole 2.5 ms steps up to 120 ms.
    if (!IsValid() || samples % (kSampleRate / 400) != 0 || samples > kMaxPacketSamples) {
        memset(pcm, 0, sizeof(int16_t) * samples);
        return -1;
    }
    int n = opus_decode(state_->decoder, nullptr, 0, pcm, samples, 0);
    if (n != samples) {
        memset(pcm, 0, sizeof(int16_t) * samples);
        return -1;
    }
    state_->Hold(pcm, n);
    return n;
}

int OpusSpeechDecoder::ConcealFromNext(const uint8_t* next, int nextLen, int16_t pcm[], int samples)
{
    if (pcm == nullptr || samples <= 0) return -1;
    if (!IsValid() || next == nullptr || nextLen <= 0 || samples % (kSampleRate / 400) != 0 ||
        samples > kMaxPacketSamples || opus_packet_get_nb_frames(next, nextLen) < 1) {
        return Conceal(pcm, samples);
    }
    // The redundancy of the next packet covers one of its frames' length
    // before it (10 ms for ours; what libopus rebuilds with decode_fec
    // set); the rest of the gap is concealed.
    State& s = *state_;
    int fec = opus_packet_get_samples_per_frame(next, kSampleRate);
    if (fec <= 0 || fec > samples) fec = samples;
    if (samples > fec && Conceal(pcm, samples - fec) != samples - fec) return -1;
    int16_t* last = pcm + (samples - fec);
    // Where the packet carries no redundancy libopus conceals that part
    // too: tried on a copy of the decoder, which tells the two apart, so
    // that a concealed part is held as any other.
    memcpy(s.copy.data(), s.decoder, s.copy.size());
    int16_t plain[kMaxPacketSamples];
    const int p = opus_decode(reinterpret_cast<OpusDecoder*>(s.copy.data()), nullptr, 0, plain, fec, 0);
    const int n = opus_decode(s.decoder, next, nextLen, last, fec, 1);
    if (n != fec) {
        memcpy(s.decoder, s.copy.data(), s.copy.size());  // the copy went on by concealment
        if (p != fec) {
            memset(last, 0, sizeof(int16_t) * fec);
            return -1;
        }
        memcpy(last, plain, sizeof(int16_t) * fec);
        s.Hold(last, fec);
        return samples;
    }
    if (p == fec && memcmp(plain, last, sizeof(int16_t) * fec) == 0) {
        s.Hold(last, fec);
    } else {
        // Rebuilt from the redundancy: it joins the concealment before it.
        if (p == fec && s.concealedMs > 0) {
            s.Hold(plain, fec);
            State::Join(plain, last, fec);
        }
        s.Decoded(last, fec);
    }
    return samples;
}

void OpusSpeechDecoder::EndConcealment()
{
    state_->concealedMs = 0;
    state_->gain = 1;
}

void OpusSpeechDecoder::Reset()
{
    if (state_->decoder) opus_decoder_ctl(state_->decoder, OPUS_RESET_STATE);
    state_->level = 0;
    state_->concealedMs = 0;
    state_->gain = 1;
}


}  // namespace media
}  // namespace voe
