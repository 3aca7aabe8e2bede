// Decoder of payload type 103 frames: any Opus packet in, 16 kHz mono out.
// A frame of our encoder decodes to 480 samples; a lost frame is concealed
// by the codec (from its history, or from the in-band FEC data of the frame
// that follows when the caller has it), held at the level of the speech
// before it for 60 ms and fading after that; the first packet after a gap
// fades in from the concealment's continuation.
#ifndef VOE_MEDIA_OPUS_SPEECH_DECODER_H
#define VOE_MEDIA_OPUS_SPEECH_DECODER_H

#include <stdint.h>

namespace voe {
namespace media {

class OpusSpeechDecoder {
public:
    OpusSpeechDecoder();
    ~OpusSpeechDecoder();
    OpusSpeechDecoder(const OpusSpeechDecoder&) = delete;
    OpusSpeechDecoder& operator=(const OpusSpeechDecoder&) = delete;

    bool IsValid() const;

    // Decodes one packet of len bytes into pcm, which holds maxSamples
    // (kFrameSamples for our frames; up to 120 ms = 1920 samples for an
    // arbitrary Opus packet). Returns the sample count, or -1 when the
    // packet is malformed or longer than maxSamples; a failed call leaves
    // pcm with zeros and the decoder usable.
    int Decode(const uint8_t* data, int len, int16_t pcm[], int maxSamples = 480);

    // Fills one lost frame of `samples` samples (default one 30 ms frame)
    // by packet loss concealment. Returns samples, or -1.
    int Conceal(int16_t pcm[], int samples = 480);

    // Fills one lost frame of `samples` samples using the FEC data carried
    // by the frame that follows it (next, nextLen); falls back to Conceal
    // when that frame carries none. Does not consume `next`: decode it
    // normally afterwards. Returns samples, or -1.
    int ConcealFromNext(const uint8_t* next, int nextLen, int16_t pcm[], int samples = 480);

    // The concealment was not played on (comfort noise took over): the
    // next packet starts afresh rather than joining it.
    void EndConcealment();

    void Reset();

private:
    struct State;
    State* state_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_OPUS_SPEECH_DECODER_H
