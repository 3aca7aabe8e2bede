// One RTP packet (RFC 3550) in a heap buffer that the record owns, with the
// header read and edited in place. Multi-byte fields are big-endian on the
// wire and pass through SwapBytes.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P|X|  CC   |M|     PT      |       sequence number         |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                           timestamp                           |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                             SSRC                              |
//   +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
//   |                 CSRC list, CC 32-bit entries                  |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   | extension, only with X set (see below)                        |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   | payload ... (with P set, the last byte counts the padding)    |
//
// The extension at E = 12 + 4 x CC is read in one of two ways, by its first
// 16 bits:
//  - non-zero: our pair extension word, the whole extension (4 bytes):
//    first-frame length (bytes E, E+1) and pair level (bytes E+2, E+3);
//  - zero: an RFC 3550 extension, profile field 0 and a 16-bit length L of
//    the 32-bit words that follow; the header length is then
//    12 + 4 x CC + ((4 + 4 x L) mod 65536).
//
// Safety: bytes from the network are hostile. Every read outside the
// buffer yields zero and every write that needs more room grows the buffer
// (keeping its contents, new bytes zero), so no argument and no header can
// make the record touch memory it does not own. A record built from bytes
// holds zeros past the copied bytes. Growth is refused beyond
// kMaxCapacity; the operation then changes nothing.
//
// A record is used by one thread at a time.
#ifndef RTP_CRTPPACKET_H
#define RTP_CRTPPACKET_H

#include <memory>
#include <stdint.h>

class CRTPPacket {
public:
    static constexpr int kFixedHeaderLength = 12;
    // Room of a record built from bytes: the pair extension word fits into
    // any such record whose packet is at most 1148 bytes long.
    static constexpr int kMinParsedCapacity = 1152;
    // No RTP packet is near this size; it only bounds growth on bad input.
    static constexpr int kMaxCapacity = 1 << 24;

    // capacity zero bytes (a negative capacity counts as 0), then version 2.
    explicit CRTPPacket(int capacity);
    // A copy of length bytes in a buffer of at least kMinParsedCapacity.
    // Null bytes or a negative length count as 0 bytes.
    CRTPPacket(const void* bytes, int length);
    CRTPPacket(const CRTPPacket& other);
    CRTPPacket& operator=(const CRTPPacket& other);
    virtual ~CRTPPacket();

    // Copies length bytes in (growing the buffer to exactly length when it
    // is too small), sets packetLength = length and payloadLength = length -
    // header length (negative for a packet shorter than its header).
    // Returns the header length.
    int Parse(const void* bytes, int length);

    int GetVersion() const;
    void SetVersion(int version);  // low 2 bits
    bool GetPaddingBit() const;
    bool GetExtensionBit() const;
    // Changes the header length but neither length; the caller sets them.
    void SetExtensionBit(bool on);
    int GetCSRCCount() const;
    bool GetMarker() const;
    void SetMarker(bool on);
    int GetPayloadType() const;
    // 0..127; other values change nothing. The marker bit is kept.
    void SetPayloadType(int payloadType);
    uint16_t GetSequenceNumber() const;
    void SetSequenceNumber(uint16_t sequenceNumber);
    uint32_t GetTimestamp() const;
    void SetTimestamp(uint32_t timestamp);
    uint32_t GetSSRC() const;
    void SetSSRC(uint32_t ssrc);
    // Entry i for 0 <= i < CC, else 0.
    uint32_t GetCSRC(int index) const;
    // 0 <= i <= 14, else nothing. When i is not below CC, the list grows to
    // i + 1 entries: everything after the old list (extension and payload)
    // moves up, new entries other than i are zero, packetLength grows.
    void SetCSRC(int index, uint32_t csrc);

    int GetHeaderLength() const;
    // buffer + header length, or the buffer's end when the header claims
    // more than the buffer holds.
    uint8_t* GetPayload();
    const uint8_t* GetPayload() const;
    int GetPayloadLength() const { return payloadLength_; }
    // payloadLength = n, packetLength = header length + n; the bytes are
    // not touched (the buffer grows if the packet would not fit). A
    // negative n changes nothing.
    void SetPayloadLength(int length);
    uint8_t* GetPacket() { return buffer_.get(); }
    const uint8_t* GetPacket() const { return buffer_.get(); }
    int GetPacketLength() const { return packetLength_; }
    int GetCapacity() const { return capacity_; }
    int GetTag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    // With X clear: moves the payload up 4 bytes, stores word big-endian
    // at E, sets X; packetLength grows by 4, payloadLength stays.
    void InsertExtensionWord(uint32_t word);
    // 0 with X clear, else the 32 bits at E in host order.
    uint32_t GetExtensionWord() const;
    // With X clear, data set and length > 0: w = (low 16 bits of length +
    // 3) / 4 words; moves the payload up 4 + 4w bytes, stores profile, w
    // and the data (zero-padded to whole words; never read past length),
    // sets X; packetLength grows by 4 + 4w.
    void InsertExtensionBlock(uint16_t profile, const void* data, int length);
    // Copies up to *ioLength bytes of the extension data of a block whose
    // profile field matches, never past the packet's end; *ioLength becomes
    // the count copied. False for X clear, null arguments, a negative
    // *ioLength or another profile field.
    bool GetExtensionBlock(uint16_t profile, void* dest, int* ioLength) const;

    // Version 2, a tag outside 72..76, a packet that holds its CSRC list
    // and, with P set, a padding count from 1 to the room it can take.
    bool IsValid() const;

private:
    uint8_t ReadByte(int64_t offset) const;
    uint16_t Read16(int64_t offset) const;
    uint32_t Read32(int64_t offset) const;
    // Grows the buffer to at least size bytes; false when refused.
    bool EnsureCapacity(int64_t size);
    void WriteByte(int offset, uint8_t value);
    void Write16(int offset, uint16_t value);
    void Write32(int offset, uint32_t value);
    // Moves count bytes from offset `from` up by `by` bytes inside the
    // buffer, growing it first; false when refused.
    bool MoveUp(int64_t from, int64_t count, int64_t by);
    int CSRCEnd() const { return kFixedHeaderLength + 4 * GetCSRCCount(); }

    // Fills the buffer with a copy of length bytes (length <= capacity_)
    // and zeros after them, then sets both lengths.
    int CopyIn(const uint8_t* bytes, int length);

    std::unique_ptr<uint8_t[]> buffer_;
    int32_t payloadLength_;
    int32_t packetLength_;
    int32_t capacity_;
    int32_t tag_;
};

#endif  // RTP_CRTPPACKET_H
