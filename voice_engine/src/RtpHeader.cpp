#include "RtpHeader.h"

namespace voe {

namespace {
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Read32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void Write16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Write32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
}  // namespace

void WriteRtpHeader(const RtpHeader& header, uint8_t out[kRtpHeaderLength]) {
    out[0] = 0x80;
    out[1] = static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7f));
    Write16(out + 2, header.sequenceNumber);
    Write32(out + 4, header.timestamp);
    Write32(out + 8, header.ssrc);
}

bool ParseRtpHeader(const uint8_t* data, size_t length, RtpHeader& header) {
    if (data == nullptr || length < static_cast<size_t>(kRtpHeaderLength)) return false;
    if ((data[0] >> 6) != 2) return false;
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    const size_t csrcCount = data[0] & 0x0f;
    header.marker = (data[1] & 0x80) != 0;
    header.payloadType = data[1] & 0x7f;
    header.sequenceNumber = Read16(data + 2);
    header.timestamp = Read32(data + 4);
    header.ssrc = Read32(data + 8);

    size_t offset = kRtpHeaderLength + 4 * csrcCount;
    if (offset > length) return false;
    if (extension) {
        // Profile-defined word, then its length in 32-bit words (RFC 3550 5.3.1).
        if (offset + 4 > length) return false;
        const size_t words = Read16(data + offset + 2);
        offset += 4 + 4 * words;
        if (offset > length) return false;
    }
    size_t end = length;
    if (padding) {
        // The last byte counts the padding bytes, itself included.
        if (end == offset) return false;
        const size_t pad = data[end - 1];
        if (pad == 0 || pad > end - offset) return false;
        end -= pad;
    }
    header.payloadOffset = offset;
    header.payloadLength = end - offset;
    return true;
}

}  // namespace voe
