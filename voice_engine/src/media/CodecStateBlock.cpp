#include "CodecStateBlock.h"

#include <new>

#include "OpusSpeechDecoder.h"
#include "OpusSpeechEncoder.h"

namespace voe {
namespace media {

namespace {
size_t RoundUp(size_t n) { return (n + CodecStateBlock::kAlignment - 1) & ~(CodecStateBlock::kAlignment - 1); }
}  // namespace

CodecStateBlock::CodecStateBlock()
{
    const size_t encoderBytes = RoundUp(OpusSpeechEncoder::PlacedBytes());
    const size_t decoderBytes = RoundUp(OpusSpeechDecoder::PlacedBytes());
    block_ = ::operator new(encoderBytes + decoderBytes, std::align_val_t(kAlignment), std::nothrow);
    if (block_ == nullptr) return;
    bytes_ = encoderBytes + decoderBytes;
    encoder_ = block_;
    decoder_ = static_cast<char*>(block_) + encoderBytes;
}

void CodecStateBlock::Touch() const
{
    const volatile unsigned char* p = static_cast<const unsigned char*>(block_);
    unsigned char sum = 0;
    for (size_t i = 0; i < bytes_; i += kAlignment) sum = static_cast<unsigned char>(sum + p[i]);
    (void)sum;
}

CodecStateBlock::~CodecStateBlock()
{
    if (block_) ::operator delete(block_, std::align_val_t(kAlignment));
}

}  // namespace media
}  // namespace voe
