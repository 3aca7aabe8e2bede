// The fixed RTP header (RFC 3550 section 5.1) as the engine writes and reads
// it. Fields are read and written byte by byte, big-endian on the wire:
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P|X|  CC   |M|     PT      |       sequence number         |
//   |                           timestamp                           |
//   |                             SSRC                              |
//   |            CSRC list (CC words), extension (if X)             |
#ifndef VOICE_ENGINE_RTPHEADER_H
#define VOICE_ENGINE_RTPHEADER_H

#include <cstddef>
#include <cstdint>

namespace voe {

constexpr int kRtpHeaderLength = 12;

struct RtpHeader {
    bool marker = false;
    int payloadType = 0;
    uint16_t sequenceNumber = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    // Where the payload starts and how long it is, padding removed.
    size_t payloadOffset = 0;
    size_t payloadLength = 0;
};

// Writes the 12-byte header (version 2, no padding, extension or CSRC).
void WriteRtpHeader(const RtpHeader& header, uint8_t out[kRtpHeaderLength]);

// Parses a received packet. False, with header unspecified, when the bytes
// are not a version-2 RTP packet whose CSRC list, extension and padding all
// fit inside length. Reads nothing outside data[0 .. length-1].
bool ParseRtpHeader(const uint8_t* data, size_t length, RtpHeader& header);

}  // namespace voe

#endif  // VOICE_ENGINE_RTPHEADER_H
