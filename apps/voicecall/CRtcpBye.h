// Hang-up on the wire: the RTCP compound packet (RFC 3550) that voicecall
// sends from its own socket when its end of a call ends, and the strict
// reader of what the peer sends. The library never sees either: voicecall
// looks at the packet type of every datagram before ReceivePacket.
//
// What Build writes, 32-bit words:
//   RR    V=2 P=0 RC=0 PT=201 length=1 | SSRC of the sender     (6.4.2, no blocks)
//   SDES  V=2 P=0 SC=1 PT=202 length   | SSRC | CNAME len name | 0, pad to the word
//   BYE   V=2 P=0 SC=1 PT=203 length   | SSRC | len reason, pad to the word (6.6)
//
// Parse applies the checks of RFC 3550 A.2 to the whole datagram: every
// packet version 2, its length inside the datagram and the lengths adding
// up to it exactly, padding only in the last packet, the first packet an SR
// or RR (or the BYE itself, a reduced-size packet); within the BYE the SSRC
// count and the reason's length inside the packet. A BYE counts only when
// its SSRC list holds the SSRC of the stream the peer was sending. The
// name and the reason are cut to printable ASCII before anyone prints them.
#ifndef VOICECALL_CRTCPBYE_H
#define VOICECALL_CRTCPBYE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class CByeResult {
    kBye,         // a valid BYE of the expected SSRC
    kNotRtcp,     // not RTCP at all (version, packet type): RTP or noise
    kMalformed,   // RTCP that breaks a rule above
    kNoBye,       // valid RTCP without a BYE (reports, descriptions)
    kOtherSsrc,   // a valid BYE, but of another stream
};

struct CByeInfo {
    uint32_t ssrc = 0;
    std::string name;    // the sender's SDES NAME or CNAME, if it sent one
    std::string reason;  // the BYE's reason, if any
};

class CRtcpBye {
public:
    static constexpr int kSr = 200;
    static constexpr int kRr = 201;
    static constexpr int kSdes = 202;
    static constexpr int kBye = 203;

    // RTCP and RTP on one port (RFC 5761 4): version 2 and a second byte of
    // 192..223, which RTP with the payload types of a call never has.
    static bool LooksLikeRtcp(const uint8_t* data, size_t length);
    // RR + SDES CNAME + BYE for ssrc; name and reason are cut to 255 bytes.
    static std::vector<uint8_t> Build(uint32_t ssrc, const std::string& name, const std::string& reason);
    // Reads a datagram; info is filled only for kBye.
    static CByeResult Parse(const uint8_t* data, size_t length, uint32_t expectedSsrc, CByeInfo& info);
    // Bytes outside printable ASCII become '?'.
    static std::string Printable(const uint8_t* text, size_t length);
};

#endif  // VOICECALL_CRTCPBYE_H
