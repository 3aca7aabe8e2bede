// One allocation for a call end's Opus states: the encoder, its
// repacketizer and the decoder, one after the other in a block aligned to
// the cache line, so that the state a frame's encode and decode touch lies
// together instead of wherever the allocator put three separate blocks.
// The encoder and the decoder are placed into it with libopus' own init
// functions (OpusSpeechEncoder / OpusSpeechDecoder with a place); the
// block outlives them (declare it before them).
#ifndef VOE_MEDIA_CODEC_STATE_BLOCK_H
#define VOE_MEDIA_CODEC_STATE_BLOCK_H

#include <stddef.h>

namespace voe {
namespace media {

class CodecStateBlock {
public:
    CodecStateBlock();
    ~CodecStateBlock();
    CodecStateBlock(const CodecStateBlock&) = delete;
    CodecStateBlock& operator=(const CodecStateBlock&) = delete;

    // Room for OpusSpeechEncoder::PlacedBytes() and
    // OpusSpeechDecoder::PlacedBytes(); null when the allocation failed.
    void* Encoder() const { return encoder_; }
    void* Decoder() const { return decoder_; }
    size_t Bytes() const { return bytes_; }
    // Reads every cache line of the block: after a sleep, the states come
    // back into the cache in one sweep ahead of the frame's work.
    void Touch() const;

    static constexpr size_t kAlignment = 64;

private:
    void* block_ = nullptr;
    void* encoder_ = nullptr;
    void* decoder_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_CODEC_STATE_BLOCK_H
