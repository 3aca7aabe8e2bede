// Input: 8 bytes of arguments, then the packet.
//   byte 0     CSRC index for SetCSRC (signed), byte 1 tag,
//   bytes 2-3  room for GetExtensionBlock (big-endian, low 12 bits; may
//              exceed the data),
//   bytes 4-5  payload length for SetPayloadLength (big-endian, low 12 bits),
//   byte 6     payload type for SetPayloadType, byte 7 edit mask,
//   the rest   the packet, copied into a buffer of exactly its size.
// Every accessor runs on the record; every byte the record claims as its
// packet is read, so an over-read of the buffer shows.
#include <stdint.h>
#include <string.h>

#include <memory>

#include "rtp/CRTPPacket.h"

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) {   \
            __builtin_trap(); \
        }                     \
    } while (0)

namespace {

volatile uint32_t sink;

// Reads every byte of the packet and checks the record's own bounds.
void Touch(const CRTPPacket& packet)
{
    FUZZ_CHECK(packet.GetPacketLength() >= 0);
    FUZZ_CHECK(packet.GetPacketLength() <= packet.GetCapacity());
    const uint8_t* begin = packet.GetPacket();
    const uint8_t* payload = packet.GetPayload();
    FUZZ_CHECK(payload >= begin && payload <= begin + packet.GetCapacity());
    uint32_t sum = 0;
    for (int i = 0; i < packet.GetPacketLength(); ++i) {
        sum += begin[i];
    }
    if (packet.GetPayloadLength() >= 0 &&
        packet.GetHeaderLength() + packet.GetPayloadLength() <= packet.GetCapacity()) {
        for (int i = 0; i < packet.GetPayloadLength(); ++i) {
            sum += payload[i];
        }
    }
    sum += packet.GetVersion() + packet.GetPaddingBit() + packet.GetExtensionBit() +
           packet.GetCSRCCount() + packet.GetMarker() + packet.GetPayloadType() +
           packet.GetSequenceNumber() + packet.GetTimestamp() + packet.GetSSRC() +
           packet.GetExtensionWord() + packet.GetHeaderLength() + packet.GetTag() + packet.IsValid();
    for (int i = -1; i <= 16; ++i) {
        sum += packet.GetCSRC(i);
    }
    sink = sum;
}

uint16_t Big16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > 70000) {
        return 0;
    }
    const int csrcIndex = static_cast<int8_t>(data[0]);
    const int tag = data[1];
    const int room = Big16(data + 2) & 0x0FFF;
    const int payloadLength = Big16(data + 4) & 0x0FFF;
    const int payloadType = data[6];
    const uint8_t edits = data[7];
    const int length = static_cast<int>(size - 8);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size - 8 + 1]);
    memcpy(bytes.get(), data + 8, size - 8);

    CRTPPacket packet(bytes.get(), length);
    FUZZ_CHECK(packet.GetPacketLength() == length);
    FUZZ_CHECK(packet.GetCapacity() >= length && packet.GetCapacity() >= 1152);
    FUZZ_CHECK(packet.GetHeaderLength() + packet.GetPayloadLength() == length);
    FUZZ_CHECK(memcmp(packet.GetPacket(), bytes.get(), static_cast<size_t>(length)) == 0);
    for (int i = length; i < packet.GetCapacity(); ++i) {
        FUZZ_CHECK(packet.GetPacket()[i] == 0);
    }
    packet.SetTag(tag);
    Touch(packet);

    std::unique_ptr<uint8_t[]> dest(new uint8_t[static_cast<size_t>(room) + 1]);
    int ioLength = room;
    if (packet.GetExtensionBlock(static_cast<uint16_t>(packet.GetExtensionWord() >> 16), dest.get(),
                                 &ioLength)) {
        FUZZ_CHECK(ioLength >= 0 && ioLength <= room);
        FUZZ_CHECK(ioLength <= packet.GetPacketLength());
    }

    CRTPPacket copy(packet);
    FUZZ_CHECK(copy.GetPacketLength() == packet.GetPacketLength());
    FUZZ_CHECK(copy.GetTag() == packet.GetTag());
    CRTPPacket assigned(static_cast<int>(data[0]));
    assigned = packet;
    FUZZ_CHECK(assigned.GetCapacity() == packet.GetCapacity());
    Touch(copy);
    Touch(assigned);

    if (edits & 0x01) {
        const bool hadExtension = packet.GetExtensionBit();
        const int before = packet.GetPacketLength();
        packet.InsertExtensionWord(0x00010000u | static_cast<uint32_t>(room));
        FUZZ_CHECK(packet.GetPacketLength() == (hadExtension ? before : before + 4));
    }
    if (edits & 0x02) {
        packet.InsertExtensionBlock(0, dest.get(), ioLength);
    }
    if (edits & 0x04) {
        packet.SetCSRC(csrcIndex, 0xC5C5C5C5u);
    }
    if (edits & 0x08) {
        packet.SetPayloadLength(payloadLength);
    }
    if (edits & 0x10) {
        packet.SetPayloadType(payloadType);
        packet.SetMarker((edits & 0x20) != 0);
        packet.SetExtensionBit((edits & 0x40) != 0);
        packet.SetVersion(edits >> 6);
    }
    if (edits & 0x80) {
        packet.Parse(bytes.get(), length / 2);
    }
    packet.SetSequenceNumber(static_cast<uint16_t>(room));
    packet.SetTimestamp(0x01020304u);
    packet.SetSSRC(0x05060708u);
    Touch(packet);
    assigned = packet;
    Touch(assigned);
    return 0;
}
