// The engine's codec list. Every codec runs on 30 ms frames, so that the
// send path produces one packet per 30 ms and consecutive packets of a
// stream are one frame apart in sequence number and timestamp.
//
//   pltype  name   plfreq  pacsize  rate (bit/s)      RTP clock
//   103     opus   16000   480      10000 .. 32000    16000
//   0       PCMU    8000   240      64000              8000
//   8       PCMA    8000   240      64000              8000
//   13      CN      8000   240      0                  8000
//
// Payload type 103 is Opus (RFC 6716) mono at 16 kHz; each frame is a
// standard Opus packet. Its RTP clock runs at 16000 Hz, not at the 48000 Hz
// that RFC 7587 prescribes for Opus: the receiving side of the library
// splits a packet that carries two frames by adding 480 to the timestamp of
// the first, which is one 30 ms frame at 16 kHz. A peer that follows RFC 7587
// must therefore be told the 16 kHz clock (a=rtpmap:103 opus/16000).
// Under 103 a payload of exactly 13 bytes is a silence descriptor, never
// speech (a speech frame of 13 bytes is padded to 14).
//
// Payload type 13 is comfort noise (RFC 3389); it is sent in silence when
// voice activity detection is on and the send codec is PCMU or PCMA, or as
// the send codec itself.
#ifndef VOICE_ENGINE_CODECLIST_H
#define VOICE_ENGINE_CODECLIST_H

#include "webrtc/common_types.h"

namespace voe {

constexpr int kPayloadOpus = 103;
constexpr int kPayloadPcmu = 0;
constexpr int kPayloadPcma = 8;
constexpr int kPayloadCn = 13;

constexpr int kOpusMinRate = 10000;
constexpr int kOpusMaxRate = 32000;
constexpr int kOpusDefaultRate = 32000;
constexpr int kSidLength = 13;  // silence descriptor under 103, bytes

struct CodecList {
    static int Count();
    // False for an index outside 0 .. Count()-1.
    static bool Get(int index, webrtc::CodecInst& codec);
    // The list entry of pltype; false when it is not listed.
    static bool Find(int pltype, webrtc::CodecInst& codec);
    // True when codec names a listed payload type with the list's sampling
    // rate, frame size and channel count and a rate the entry allows.
    static bool IsAllowedSendCodec(const webrtc::CodecInst& codec);
    // RTP clock rate of a listed payload type, 0 for others.
    static int ClockRate(int pltype);
};

}  // namespace voe

#endif  // VOICE_ENGINE_CODECLIST_H
