#include "FrameEncoder.h"

#include <cstring>

#include "CodecList.h"
#include "Narrowband.h"
#include "SilenceFrames.h"

#if VOICE_ENGINE_FULL
#include <opus/opus.h>
#endif

namespace voe {

namespace {

constexpr int kNarrowSamples = kFrameSamples / 2;  // 30 ms at 8 kHz

// PCMU, PCMA, and CN as a send codec: the frame at 8 kHz.
class NarrowbandEncoder : public FrameEncoder {
public:
    explicit NarrowbandEncoder(int payloadType) : payloadType_(payloadType) {}
    int PayloadType() const override { return payloadType_; }
    int TimestampStep() const override { return kNarrowSamples; }

    int EncodeSpeech(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload]) override {
        int16_t narrow[kNarrowSamples];
        down_.Process(pcm, narrow, kNarrowSamples);
        if (payloadType_ == kPayloadCn) {
            out[0] = Rfc3389Level(narrow, kNarrowSamples);
            return 1;
        }
        for (int i = 0; i < kNarrowSamples; ++i)
            out[i] = payloadType_ == kPayloadPcmu ? LinearToUlaw(narrow[i]) : LinearToAlaw(narrow[i]);
        return kNarrowSamples;
    }

    int EncodeSilence(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload], int& payloadType) override {
        int16_t narrow[kNarrowSamples];
        down_.Process(pcm, narrow, kNarrowSamples);
        payloadType = kPayloadCn;
        out[0] = Rfc3389Level(narrow, kNarrowSamples);
        return 1;
    }

private:
    int payloadType_;
    Downsampler down_;
};

#if VOICE_ENGINE_FULL
// Opus at 16 kHz. libopus does not take a 30 ms frame, so each frame is
// three 10 ms frames joined by the repacketizer; the bandwidth is fixed to
// wideband so that the three share mode and bandwidth (and a low rate does
// not drop to narrowband). Each 10 ms part is capped at 40 bytes, which
// keeps the joined frame (TOC, count byte, two length bytes) within 128.
class OpusFrameEncoder : public FrameEncoder {
public:
    explicit OpusFrameEncoder(int rate) {
        int error = 0;
        encoder_ = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
        repacketizer_ = opus_repacketizer_create();
        if (encoder_ != nullptr) {
            opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(rate));
            opus_encoder_ctl(encoder_, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
            opus_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
            opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(10));
        }
    }
    ~OpusFrameEncoder() override {
        if (encoder_ != nullptr) opus_encoder_destroy(encoder_);
        if (repacketizer_ != nullptr) opus_repacketizer_destroy(repacketizer_);
    }
    bool Valid() const { return encoder_ != nullptr && repacketizer_ != nullptr; }
    int PayloadType() const override { return kPayloadOpus; }
    int TimestampStep() const override { return kFrameSamples; }

    int EncodeSpeech(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload]) override {
        constexpr int kPart = kFrameSamples / 3;
        constexpr int kPartMax = 40;
        uint8_t parts[3][kPartMax];
        opus_repacketizer_init(repacketizer_);
        for (int i = 0; i < 3; ++i) {
            const int n = opus_encode(encoder_, pcm + i * kPart, kPart, parts[i], kPartMax);
            if (n < 0 || opus_repacketizer_cat(repacketizer_, parts[i], n) != OPUS_OK) return -1;
        }
        int length = opus_repacketizer_out(repacketizer_, out, kOpusMaxFrame);
        if (length < 0) return -1;
        // 13 bytes would read as a silence descriptor.
        if (length == kSidLength) {
            if (opus_packet_pad(out, length, length + 1) != OPUS_OK) return -1;
            ++length;
        }
        return length;
    }

    int EncodeSilence(const int16_t pcm[kFrameSamples], uint8_t out[kMaxPayload], int& payloadType) override {
        payloadType = kPayloadOpus;
        EncodeSilenceDescriptor(pcm, kFrameSamples, out);
        return kSidLength;
    }

private:
    OpusEncoder* encoder_ = nullptr;
    OpusRepacketizer* repacketizer_ = nullptr;
};
#endif

}  // namespace

std::unique_ptr<FrameEncoder> FrameEncoder::Create(const webrtc::CodecInst& codec) {
    if (!CodecList::IsAllowedSendCodec(codec)) return nullptr;
    switch (codec.pltype) {
#if VOICE_ENGINE_FULL
    case kPayloadOpus: {
        std::unique_ptr<OpusFrameEncoder> e(new OpusFrameEncoder(codec.rate));
        if (!e->Valid()) return nullptr;
        return std::unique_ptr<FrameEncoder>(e.release());
    }
#endif
    case kPayloadPcmu:
    case kPayloadPcma:
    case kPayloadCn: return std::unique_ptr<FrameEncoder>(new NarrowbandEncoder(codec.pltype));
    default: return nullptr;
    }
}

}  // namespace voe
