// Wideband speech encoder for payload type 103: Opus at 16 kHz mono, one
// 30 ms frame of 480 samples in, one standard Opus packet out.
//
// libopus does not encode 30 ms in one call, so a frame is encoded as three
// 10 ms Opus frames joined into one code-3 packet; the bandwidth and the
// coding mode are held fixed so that the three always share one TOC byte.
// Every packet is at most kMaxFrameBytes (128) bytes at every allowed bit
// rate and is never exactly kSidBytes (13) long: such a packet is padded to
// 14 bytes, as Opus allows.
#ifndef VOE_MEDIA_OPUS_SPEECH_ENCODER_H
#define VOE_MEDIA_OPUS_SPEECH_ENCODER_H

#include <stdint.h>

namespace voe {
namespace media {

class OpusSpeechEncoder {
public:
    // libopus complexity the encoder starts with. Our 10 ms parts cost half
    // as much again as 20 ms frames would; measured on these machines at
    // 20 kbit/s, 10 costs 2.1 % of a core per call end, 8 1.5 %, 5 0.7 %
    // (SILK's extra effort above 5 buys little for speech).
    static constexpr int kDefaultComplexity = 5;

    // Starts at bitRate (clamped into kMinSpeechBitRate..kMaxSpeechBitRate).
    explicit OpusSpeechEncoder(int bitRate = 20000);
    ~OpusSpeechEncoder();
    OpusSpeechEncoder(const OpusSpeechEncoder&) = delete;
    OpusSpeechEncoder& operator=(const OpusSpeechEncoder&) = delete;

    bool IsValid() const;

    // Encodes one 30 ms frame (kFrameSamples samples at 16 kHz) into out.
    // Returns the packet length (1..kMaxFrameBytes, never kSidBytes), or -1
    // when the encoder is unusable or maxBytes is too small for a frame
    // (pass at least kMaxFrameBytes).
    int Encode(const int16_t pcm[], uint8_t* out, int maxBytes);

    // Accepts kMinSpeechBitRate..kMaxSpeechBitRate bit/s; false otherwise,
    // and the rate stays as it was.
    bool SetBitRate(int bps);
    int BitRate() const { return bitRate_; }

    // 0..10 (libopus complexity, default kDefaultComplexity); false
    // outside that range.
    bool SetComplexity(int complexity);

    // In-band forward error correction for an expected loss rate (0..100
    // percent); 0 turns it off. Costs bit rate inside the same 128 bytes;
    // libopus is told at most 5 % so that it keeps the wideband, and it
    // leaves the redundancy out at rates too low to carry it (with our
    // 10 ms parts: below about 28 kbit/s).
    bool SetFec(int lossPercent);

    // The loss rate (0..100 percent) to code for, without FEC: SILK then
    // leans less on the frames before (less long-term prediction), so that
    // the frames after a loss decode closer to what was sent, for a little
    // quality without loss. While FEC is on, SetFec's rate governs.
    bool SetExpectedLoss(int lossPercent);

    // Starts a new stream: forgets the codec's history.
    void Reset();

    // Pads a valid Opus packet of exactly kSidBytes to kSidBytes + 1 in
    // place (out must hold that many); other lengths pass unchanged.
    // Returns the new length, or -1 when the packet cannot be padded.
    static int AvoidSidLength(uint8_t* packet, int len);

private:
    struct State;
    State* state_;
    int bitRate_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_OPUS_SPEECH_ENCODER_H
