#include "FrameDecoder.h"

#include <cstring>

#include "CodecList.h"
#include "codec/ComfortNoiseGenerator.h"
#include "codec/G711.h"
#include "codec/OpusSpeechDecoder.h"
#include "codec/PcmConcealer.h"
#include "codec/Rfc3389Generator.h"
#include "dsp/Resampler.h"

namespace voe {

namespace {

constexpr int kNarrowMax = kMaxDecodedSamples / 2;

class Decoder : public FrameDecoder {
public:
    Decoder() : up_(8000, 16000), noise_(0x5eed), narrowNoise_(0x5eed) {}

    bool Decodable(int pt) const override {
        if (pt == kPayloadOpus) return opus_.IsValid();
        return pt == kPayloadPcmu || pt == kPayloadPcma || pt == kPayloadCn;
    }

    bool IsSilenceFrame(int pt, int length) const override {
        return pt == kPayloadCn || (pt == kPayloadOpus && length == kSidLength);
    }

    int Decode(int pt, const uint8_t* payload, int length, int16_t* out) override {
        if (payload == nullptr || length <= 0) return -1;
        int n = -1;
        if (pt == kPayloadOpus) {
            n = opus_.Decode(payload, length, out, kMaxDecodedSamples);
            lastWasOpus_ = true;
        } else if (pt == kPayloadPcmu || pt == kPayloadPcma) {
            // One byte is one sample at 8 kHz.
            const int narrow = length < kNarrowMax ? length & ~1 : kNarrowMax;
            int16_t pcm[kNarrowMax];
            if (pt == kPayloadPcmu)
                media::G711::DecodeMuLaw(payload, narrow, pcm);
            else
                media::G711::DecodeALaw(payload, narrow, pcm);
            n = up_.Process(pcm, narrow, out, kMaxDecodedSamples);
            lastWasOpus_ = false;
        }
        if (n > 0) pcmConcealer_.Played(out, n);
        return n;
    }

    void UpdateComfortNoise(int pt, const uint8_t* payload, int length) override {
        if (payload == nullptr || length <= 0) return;
        if (pt == kPayloadCn) {
            narrowNoise_.Update(payload, length);
            narrowband_ = true;
        } else if (pt == kPayloadOpus && noise_.Update(payload, length)) {
            narrowband_ = false;
        }
    }

    void Conceal(int16_t* out, int count) override {
        if (count > kMaxDecodedSamples) count = kMaxDecodedSamples;
        if (lastWasOpus_ && opus_.Conceal(out, count) == count) return;
        // PCMU, PCMA (or Opus refusing the length): the last pitch period
        // repeated, fading out.
        pcmConcealer_.Conceal(out, count);
    }

    void ConcealBefore(int nextPayloadType, const uint8_t* next, int nextLength, int16_t* out,
                       int count) override {
        if (count > kMaxDecodedSamples) count = kMaxDecodedSamples;
        if (lastWasOpus_ && nextPayloadType == kPayloadOpus && next != nullptr && nextLength > 0 &&
            !IsSilenceFrame(nextPayloadType, nextLength) && opus_.ConcealFromNext(next, nextLength, out, count) == count)
            return;
        Conceal(out, count);
    }

    void ComfortNoise(int16_t* out, int count) override {
        if (count > kMaxDecodedSamples) count = kMaxDecodedSamples;
        opus_.EndConcealment();
        if (!narrowband_) {
            noise_.Generate(out, count);
            pcmConcealer_.Played(out, count);
            return;
        }
        int16_t narrow[kNarrowMax];
        const int half = count / 2;
        narrowNoise_.Generate(narrow, half);
        const int n = up_.Process(narrow, half, out, count);
        for (int i = n < 0 ? 0 : n; i < count; ++i) out[i] = 0;
        pcmConcealer_.Played(out, count);
    }

private:
    media::OpusSpeechDecoder opus_;
    bool lastWasOpus_ = false;
    media::Resampler up_;
    media::ComfortNoiseGenerator noise_;
    media::Rfc3389Generator narrowNoise_;
    bool narrowband_ = false;
    media::PcmConcealer pcmConcealer_;
};

}  // namespace

std::unique_ptr<FrameDecoder> FrameDecoder::Create() { return std::unique_ptr<FrameDecoder>(new Decoder); }

}  // namespace voe
