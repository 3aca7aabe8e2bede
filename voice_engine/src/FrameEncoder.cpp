#include "FrameEncoder.h"

#include "CodecList.h"
#include "codec/G711.h"
#include "codec/OpusSpeechEncoder.h"
#include "dsp/Resampler.h"
#include "codec/Rfc3389Encoder.h"
#include "codec/SilenceDescriptor.h"

namespace voe {

namespace {

constexpr int kNarrowSamples = kFrameSamples / 2;  // 30 ms at 8 kHz
// Reflection coefficients sent with RFC 3389 comfort noise.
constexpr int kCnOrder = 6;
// Opus complexity 8. A 30 ms frame is three 10 ms Opus frames, where the
// encoder's effort shows: STOI of the decoded espeak speech at 15 kbit/s
// (three samples, codec alone) 0.944-0.948 at complexity 3, 0.962-0.964 at
// 5, 0.968-0.971 at 6, 0.971-0.973 at 8, 9 and 10; whole clean calls
// through the quality benchmark 0.95 / 0.97 / 0.975 at 3 / 6 / 8, where
// baresip's 20 ms frames reach 0.97-0.98. Encoding and decoding cost 2.5x
// the CPU of complexity 3 (0.7 % of a core for 117 s of speech at 3, 1.2 %
// at 6, 1.7 % at 8); the band-energy match that chose 3 before (0.974 /
// 0.978 / 0.980 at 3 / 5 / 10) hid most of the difference.
constexpr int kOpusComplexity = 8;
// Opus codes as for a loss-free path: neither in-band FEC nor coding for
// loss is asked for. Measured (bench loss_bench, codec alone, and
// loss_call, two engines on the fast clock, frames lost in pairs as the
// library loses them; three espeak samples, STOI):
//   * in-band FEC: with 10 ms parts libopus adds no redundancy below about
//     28 kbit/s (at the library's 15 kbit/s no frame carried any); where it
//     does, it rebuilds only the last 10 ms of a lost frame, and of a lost
//     pair only those of the second frame, and it costs the speech bits: at
//     32 kbit/s on two engines, STOI median -0.041 without loss, -0.029 at
//     3 %, -0.010 at 10 %, +0.003 at 20 %, -0.026 in bursts;
//   * coding for 10 % loss (SILK leaning less on the frames before): at
//     15 kbit/s on two engines, STOI median -0.013 without loss, -0.005 at
//     3 %, +0.002 at 10 %, +0.008 at 20 %, +0.001 in bursts.
// Again at complexity 8 (espeak speech, codec alone, packets of two frames
// lost at random 3 / 10 / 20 % or in bursts 10 %, five seeds, STOI
// median): asked for in-band FEC at 15 kbit/s, libopus put redundancy in
// no frame at all (its rate threshold for FEC in wideband lies above what
// 10 ms frames at 15 kbit/s leave it); coding for 5 / 10 / 20 % loss gave
// 0.938 / 0.937 / 0.936 at 3 % (0.955 without), 0.884 / 0.882 / 0.882 at
// 10 % (0.890), 0.796 / 0.795 / 0.792 at 20 % (0.789), 0.877 / 0.876 /
// 0.875 in bursts (0.894).
// The receiver still rebuilds a lost frame from its successor's FEC data
// where a sender put some there.

// PCMU, PCMA, and CN as a send codec: the frame at 8 kHz.
class NarrowbandEncoder : public FrameEncoder {
public:
    explicit NarrowbandEncoder(int payloadType) : payloadType_(payloadType), down_(16000, 8000) {}
    bool Valid() const { return down_.IsValid(); }
    int PayloadType() const override { return payloadType_; }
    int TimestampStep() const override { return kNarrowSamples; }

    int EncodeSpeech(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload]) override {
        int16_t narrow[kNarrowSamples];
        if (down_.Process(pcm, kFrameSamples, narrow, kNarrowSamples) != kNarrowSamples) return -1;
        switch (payloadType_) {
        case kPayloadPcmu: media::G711::EncodeMuLaw(narrow, kNarrowSamples, out); return kNarrowSamples;
        case kPayloadPcma: media::G711::EncodeALaw(narrow, kNarrowSamples, out); return kNarrowSamples;
        default: return media::Rfc3389Encoder::Encode(narrow, kNarrowSamples, kCnOrder, out, kMaxPayload);
        }
    }

    int EncodeSilence(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload], int& payloadType) override {
        int16_t narrow[kNarrowSamples];
        if (down_.Process(pcm, kFrameSamples, narrow, kNarrowSamples) != kNarrowSamples) return -1;
        payloadType = kPayloadCn;
        return media::Rfc3389Encoder::Encode(narrow, kNarrowSamples, kCnOrder, out, kMaxPayload);
    }

private:
    int payloadType_;
    media::Resampler down_;
};

// Opus; the media module keeps every frame a standard Opus packet of at most
// 128 bytes that is never 13 bytes long.
class OpusFrameEncoder : public FrameEncoder {
public:
    explicit OpusFrameEncoder(int rate) : encoder_(rate) {
        encoder_.SetComplexity(kOpusComplexity);
    }
    bool Valid() const { return encoder_.IsValid(); }
    int PayloadType() const override { return kPayloadOpus; }
    int TimestampStep() const override { return kFrameSamples; }

    int EncodeSpeech(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload]) override {
        return encoder_.Encode(pcm, out, kOpusMaxFrame);
    }

    int EncodeSilence(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload], int& payloadType) override {
        payloadType = kPayloadOpus;
        return media::SilenceDescriptor::Encode(pcm, kFrameSamples, out);
    }

private:
    media::OpusSpeechEncoder encoder_;
};

template <class T>
std::unique_ptr<FrameEncoder> IfValid(T* encoder) {
    std::unique_ptr<T> e(encoder);
    if (!e->Valid()) return nullptr;
    return std::unique_ptr<FrameEncoder>(e.release());
}

}  // namespace

std::unique_ptr<FrameEncoder> FrameEncoder::Create(const webrtc::CodecInst& codec) {
    if (!CodecList::IsAllowedSendCodec(codec)) return nullptr;
    switch (codec.pltype) {
    case kPayloadOpus: return IfValid(new OpusFrameEncoder(codec.rate));
    case kPayloadPcmu:
    case kPayloadPcma:
    case kPayloadCn: return IfValid(new NarrowbandEncoder(codec.pltype));
    default: return nullptr;
    }
}

}  // namespace voe
