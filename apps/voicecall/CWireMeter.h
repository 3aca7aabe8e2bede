// Counts the datagrams of one direction of a call and what they cost on the
// wire, as they are (two frames after the pair extension word) and as the
// same frames would cost sent one per packet.
//
// A paired datagram:
//   bytes 0..11   RTP fixed header, X bit set, no CSRC
//   bytes 12..13  first-frame length (big-endian)
//   bytes 14..15  pair level (big-endian, sum of both frames' levels)
//   bytes 16..    first frame, then the second frame (the rest)
#ifndef VOICECALL_CWIREMETER_H
#define VOICECALL_CWIREMETER_H

#include <cstddef>
#include <cstdint>

struct CPairInfo {
    int payloadType = 0;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    int firstLength = 0;
    int secondLength = 0;
    int pairLevel = 0;
};

class CWireMeter {
public:
    static constexpr int kIpv4Header = 20;
    static constexpr int kUdpHeader = 8;
    static constexpr int kRtpHeader = 12;
    static constexpr int kPairWord = 4;

    // True when the bytes are an RTP packet (version 2, no CSRC) carrying
    // two non-empty frames after a pair extension word.
    static bool ParsePair(const uint8_t* data, size_t length, CPairInfo& info);

    void Count(const uint8_t* data, size_t length);

    uint64_t Datagrams() const { return datagrams_; }
    uint64_t Pairs() const { return pairs_; }
    uint64_t UdpPayloadBytes() const { return udpBytes_; }
    uint64_t FramePayloadBytes() const { return frameBytes_; }
    // IPv4 + UDP + datagram, as sent.
    uint64_t WireBytes() const;
    // The same frames with one RTP packet each and no pair word.
    uint64_t WireBytesUnpaired() const;

private:
    uint64_t datagrams_ = 0;
    uint64_t pairs_ = 0;
    uint64_t udpBytes_ = 0;
    uint64_t frameBytes_ = 0;
    uint64_t unpairedPackets_ = 0;  // packets the frames would need singly
    uint64_t unpairedRtpBytes_ = 0; // their RTP bytes (header + frame)
};

#endif  // VOICECALL_CWIREMETER_H
