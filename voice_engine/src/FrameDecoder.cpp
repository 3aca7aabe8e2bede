#include "FrameDecoder.h"

#include <cstring>

#include "CodecList.h"
#include "Narrowband.h"
#include "SilenceFrames.h"

#if VOICE_ENGINE_FULL
#include <opus/opus.h>
#endif

namespace voe {

namespace {

constexpr int kFrame = 480;

class Decoder : public FrameDecoder {
public:
    Decoder() {
#if VOICE_ENGINE_FULL
        int error = 0;
        opus_ = opus_decoder_create(16000, 1, &error);
#endif
        std::memset(last_, 0, sizeof last_);
    }
    ~Decoder() override {
#if VOICE_ENGINE_FULL
        if (opus_ != nullptr) opus_decoder_destroy(opus_);
#endif
    }

    bool Decodable(int pt) const override {
#if VOICE_ENGINE_FULL
        if (pt == kPayloadOpus) return opus_ != nullptr;
#endif
        return pt == kPayloadPcmu || pt == kPayloadPcma || pt == kPayloadCn;
    }

    bool IsSilenceFrame(int pt, int length) const override {
        return pt == kPayloadCn || (pt == kPayloadOpus && length == kSidLength);
    }

    int Decode(int pt, const uint8_t* payload, int length, int16_t* out) override {
        if (payload == nullptr || length <= 0) return -1;
        int n = -1;
#if VOICE_ENGINE_FULL
        if (pt == kPayloadOpus && opus_ != nullptr) {
            n = opus_decode(opus_, payload, length, out, kMaxDecodedSamples, 0);
            if (n < 0) n = -1;
            lastWasOpus_ = true;
        }
#endif
        if (pt == kPayloadPcmu || pt == kPayloadPcma) {
            // Each byte is one sample at 8 kHz; two at 16 kHz.
            const int narrow = length < kMaxDecodedSamples / 2 ? length : kMaxDecodedSamples / 2;
            int16_t pcm[kMaxDecodedSamples / 2];
            for (int i = 0; i < narrow; ++i)
                pcm[i] = pt == kPayloadPcmu ? UlawToLinear(payload[i]) : AlawToLinear(payload[i]);
            up_.Process(pcm, narrow, out);
            n = 2 * narrow;
            lastWasOpus_ = false;
        }
        if (n > 0) {
            const int keep = n < kFrame ? n : kFrame;
            std::memcpy(last_, out + n - keep, keep * sizeof(int16_t));
            lastLength_ = keep;
            fade_ = 1.0f;
        }
        return n;
    }

    void UpdateComfortNoise(int pt, const uint8_t* payload, int length) override {
        if (payload == nullptr || length <= 0) return;
        if (pt == kPayloadCn) noise_.SetRfc3389Level(payload[0] & 0x7f);
        if (pt == kPayloadOpus && length == kSidLength) noise_.SetDescriptor(payload);
    }

    void Conceal(int16_t out[kFrame]) override {
#if VOICE_ENGINE_FULL
        if (lastWasOpus_ && opus_ != nullptr && opus_decode(opus_, nullptr, 0, out, kFrame, 0) == kFrame) return;
#endif
        // Repeat the last frame, fading out.
        for (int i = 0; i < kFrame; ++i) {
            const int16_t v = lastLength_ > 0 ? last_[i % lastLength_] : 0;
            out[i] = static_cast<int16_t>(v * fade_);
            fade_ *= 0.9995f;
        }
    }

    void ComfortNoise(int16_t* out, int count) override { noise_.Generate(out, count); }

private:
#if VOICE_ENGINE_FULL
    OpusDecoder* opus_ = nullptr;
#endif
    bool lastWasOpus_ = false;
    Upsampler up_;
    voe::ComfortNoise noise_;
    int16_t last_[kFrame];
    int lastLength_ = 0;
    float fade_ = 1.0f;
};

}  // namespace

std::unique_ptr<FrameDecoder> FrameDecoder::Create() { return std::unique_ptr<FrameDecoder>(new Decoder); }

}  // namespace voe
