#include "OpusSpeechEncoder.h"

#include "MediaFormat.h"

#include <opus/opus.h>
#include <string.h>

#include <vector>

namespace voe {
namespace media {

namespace {

int ClampRate(int bps)
{
    if (bps < kMinSpeechBitRate) return kMinSpeechBitRate;
    if (bps > kMaxSpeechBitRate) return kMaxSpeechBitRate;
    return bps;
}

}  // namespace


namespace {

// One 10 ms Opus packet may take this much: with three of them joined into a
// code-3 packet (one shared TOC byte, one frame-count byte, up to two
// 2-byte frame lengths) the result stays within kMaxFrameBytes:
// 1 + 1 + 2 * 2 + 3 * (kSubFrameBytes - 1) = 126.
constexpr int kSubFrameBytes = 41;
constexpr int kSubFrameSamples = kFrameSamples / kBlocksPerFrame;  // 160

// What a code-3 packet of three parts of different sizes adds to their
// payloads: the shared TOC byte, the frame-count byte and the lengths of
// the first two parts (one byte each below 252). Each part comes out of
// libopus with its own TOC byte, which joining strips.
constexpr int kPacketFraming = 4;

// The frame's budget is counted in 1/800 byte, so that a bit rate in bit/s
// times 3 is one 30 ms frame's share of it (rate * 0.03 / 8 bytes).
constexpr int kBudgetUnitsPerByte = 800;

}  // namespace

struct OpusSpeechEncoder::State {
    OpusEncoder* encoder = nullptr;
    OpusRepacketizer* repacketizer = nullptr;
    std::vector<uint8_t> snapshot;  // encoder state before the frame in hand
    int fecLoss = 0;
    int expectedLoss = 0;
    int carry = 0;  // budget units the frames before left over, 0..799
    int partBytes[kBlocksPerFrame] = {};
    uint8_t sub[kBlocksPerFrame][kSubFrameBytes + 8];

    // Shares one 30 ms frame's budget at bitRate out to its three parts.
    // libopus gives a 10 ms frame the whole bytes of its rate's share less
    // its TOC byte: told the frame's rate, each part would lose the
    // fraction (at 15000 bit/s 18 of 18.75 bytes, the joined frame 14.67
    // kbit/s), and at other rates the joined frame would overshoot (16000:
    // 16.27 kbit/s). Each part is told instead the rate of its whole bytes
    // of the frame's budget (the joined packet's framing taken out, the
    // parts' own TOC bytes put in), and what is left of a byte goes to the
    // next frame, so that over the frames the packets' budget is the rate.
    void ShareBudget(int bitRate)
    {
        const int units = bitRate * 3 - (kPacketFraming - kBlocksPerFrame) * kBudgetUnitsPerByte + carry;
        const int bytes = units / kBudgetUnitsPerByte;
        carry = units % kBudgetUnitsPerByte;
        for (int i = 0; i < kBlocksPerFrame; ++i)
            partBytes[i] = bytes / kBlocksPerFrame + (i >= kBlocksPerFrame - bytes % kBlocksPerFrame ? 1 : 0);
    }

    // Encodes the three 10 ms parts, each at its share of the budget, and
    // joins them; -2 when they came out with different TOC bytes (mode or
    // bandwidth changed inside the frame), which no single packet can carry.
    int EncodeJoined(const int16_t* pcm, uint8_t* out)
    {
        OpusRepacketizer* rp = opus_repacketizer_init(repacketizer);
        for (int i = 0; i < kBlocksPerFrame; ++i) {
            // The middle of the rates that libopus rounds down to this many
            // bytes per 10 ms.
            opus_encoder_ctl(encoder, OPUS_SET_BITRATE(partBytes[i] * kBudgetUnitsPerByte + kBudgetUnitsPerByte / 2));
            opus_int32 n = opus_encode(encoder, pcm + i * kSubFrameSamples, kSubFrameSamples, sub[i], kSubFrameBytes);
            if (n < 1) return -1;
            if (i > 0 && (sub[i][0] & 0xFC) != (sub[0][0] & 0xFC)) return -2;
            if (opus_repacketizer_cat(rp, sub[i], n) != OPUS_OK) return -2;
        }
        opus_int32 len = opus_repacketizer_out(rp, out, kMaxFrameBytes);
        return len < 1 ? -1 : len;
    }
};

OpusSpeechEncoder::OpusSpeechEncoder(int bitRate)
    : state_(new State), bitRate_(ClampRate(bitRate))
{
    int error = OPUS_OK;
    state_->encoder = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) state_->encoder = nullptr;
    state_->repacketizer = opus_repacketizer_create();
    if (state_->encoder) state_->snapshot.resize(static_cast<size_t>(opus_encoder_get_size(1)));
    if (state_->encoder) {
        OpusEncoder* e = state_->encoder;
        // Wideband throughout: the three 10 ms frames of a packet must share
        // bandwidth and mode, and at 10 kbit/s the encoder would otherwise
        // fall to narrowband. Voice signal keeps it in SILK mode.
        opus_encoder_ctl(e, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
        opus_encoder_ctl(e, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
        opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
        opus_encoder_ctl(e, OPUS_SET_BITRATE(bitRate_));
        opus_encoder_ctl(e, OPUS_SET_VBR(1));
        opus_encoder_ctl(e, OPUS_SET_VBR_CONSTRAINT(1));
        opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(kDefaultComplexity));
        opus_encoder_ctl(e, OPUS_SET_DTX(0));
        opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(0));
    }
}

OpusSpeechEncoder::~OpusSpeechEncoder()
{
    if (state_->encoder) opus_encoder_destroy(state_->encoder);
    if (state_->repacketizer) opus_repacketizer_destroy(state_->repacketizer);
    delete state_;
}

bool OpusSpeechEncoder::IsValid() const
{
    return state_->encoder != nullptr && state_->repacketizer != nullptr;
}

int OpusSpeechEncoder::Encode(const int16_t pcm[], uint8_t* out, int maxBytes)
{
    if (!IsValid() || pcm == nullptr || out == nullptr || maxBytes < kMaxFrameBytes) return -1;
    // The encoder state is a flat block that libopus allows to copy: with
    // in-band FEC on, keep it, so that a frame whose parts do not match can
    // be encoded again without FEC. Without FEC a second try would come out
    // the same, and the copy (43 kB read and written per frame) is saved.
    State& s = *state_;
    const bool retry = s.fecLoss > 0;
    if (retry) memcpy(s.snapshot.data(), s.encoder, s.snapshot.size());
    s.ShareBudget(bitRate_);
    int len = s.EncodeJoined(pcm, out);
    if (len == -2 && retry) {
        // In-band FEC may narrow the band for a part; redo the frame
        // without it.
        memcpy(s.encoder, s.snapshot.data(), s.snapshot.size());
        opus_encoder_ctl(s.encoder, OPUS_SET_INBAND_FEC(0));
        len = s.EncodeJoined(pcm, out);
        opus_encoder_ctl(s.encoder, OPUS_SET_INBAND_FEC(1));
    }
    if (len < 1) return -1;
    return AvoidSidLength(out, len);
}

int OpusSpeechEncoder::AvoidSidLength(uint8_t* packet, int len)
{
    // A frame of kSidBytes would be taken for a silence descriptor by both
    // packet paths; Opus padding keeps the frame's audio as it is.
    if (len != kSidBytes) return len;
    if (packet == nullptr || opus_packet_pad(packet, len, len + 1) != OPUS_OK) return -1;
    return len + 1;
}

bool OpusSpeechEncoder::SetBitRate(int bps)
{
    if (bps < kMinSpeechBitRate || bps > kMaxSpeechBitRate) return false;
    bitRate_ = bps;
    if (state_->encoder) opus_encoder_ctl(state_->encoder, OPUS_SET_BITRATE(bps));
    return true;
}

bool OpusSpeechEncoder::SetComplexity(int complexity)
{
    if (complexity < 0 || complexity > 10 || !state_->encoder) return false;
    return opus_encoder_ctl(state_->encoder, OPUS_SET_COMPLEXITY(complexity)) == OPUS_OK;
}

bool OpusSpeechEncoder::SetFec(int lossPercent)
{
    if (lossPercent < 0 || lossPercent > 100 || !state_->encoder) return false;
    state_->fecLoss = lossPercent;
    opus_encoder_ctl(state_->encoder, OPUS_SET_INBAND_FEC(lossPercent > 0 ? 1 : 0));
    // Above 5 % libopus narrows the band to make room for the redundancy
    // (and parts of one frame could then differ); at 5 % or less it rather
    // leaves FEC out when the rate is too low for it.
    const int perc = lossPercent > 0 ? (lossPercent < 5 ? lossPercent : 5) : state_->expectedLoss;
    opus_encoder_ctl(state_->encoder, OPUS_SET_PACKET_LOSS_PERC(perc));
    return true;
}

bool OpusSpeechEncoder::SetExpectedLoss(int lossPercent)
{
    if (lossPercent < 0 || lossPercent > 100 || !state_->encoder) return false;
    state_->expectedLoss = lossPercent;
    if (state_->fecLoss == 0) opus_encoder_ctl(state_->encoder, OPUS_SET_PACKET_LOSS_PERC(lossPercent));
    return true;
}

void OpusSpeechEncoder::Reset()
{
    if (state_->encoder) opus_encoder_ctl(state_->encoder, OPUS_RESET_STATE);
    state_->carry = 0;
}


}  // namespace media
}  // namespace voe
