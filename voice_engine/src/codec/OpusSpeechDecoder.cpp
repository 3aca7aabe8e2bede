#include "OpusSpeechDecoder.h"

#include <string.h>

#include "MediaFormat.h"

#include <opus/opus.h>

namespace voe {
namespace media {


namespace {
constexpr int kMaxPacketSamples = kSampleRate * 120 / 1000;  // Opus limit
}

struct OpusSpeechDecoder::State {
    OpusDecoder* decoder = nullptr;
};

OpusSpeechDecoder::OpusSpeechDecoder() : state_(new State)
{
    int error = OPUS_OK;
    state_->decoder = opus_decoder_create(kSampleRate, 1, &error);
    if (error != OPUS_OK) state_->decoder = nullptr;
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
    int n = opus_decode(state_->decoder, data, len, pcm, maxSamples, 0);
    if (n < 0) {
        memset(pcm, 0, sizeof(int16_t) * maxSamples);
        return -1;
    }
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
    return n;
}

int OpusSpeechDecoder::ConcealFromNext(const uint8_t* next, int nextLen, int16_t pcm[], int samples)
{
    if (pcm == nullptr || samples <= 0) return -1;
    if (!IsValid() || next == nullptr || nextLen <= 0 || samples % (kSampleRate / 400) != 0 ||
        samples > kMaxPacketSamples || opus_packet_get_nb_frames(next, nextLen) < 1) {
        return Conceal(pcm, samples);
    }
    // With decode_fec set, libopus conceals all but the last frame of the
    // gap and rebuilds that one from the next packet's redundancy; without
    // redundancy in it, the result is plain concealment.
    int n = opus_decode(state_->decoder, next, nextLen, pcm, samples, 1);
    if (n != samples) return Conceal(pcm, samples);
    return n;
}

void OpusSpeechDecoder::Reset()
{
    if (state_->decoder) opus_decoder_ctl(state_->decoder, OPUS_RESET_STATE);
}


}  // namespace media
}  // namespace voe
