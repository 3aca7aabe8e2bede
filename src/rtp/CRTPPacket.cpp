#include "rtp/CRTPPacket.h"

#include <algorithm>
#include <string.h>
#include <utility>

#include "rtp/ByteOrder.h"

namespace {

const uint8_t kVersionMask = 0xC0;
const uint8_t kPaddingBit = 0x20;
const uint8_t kExtensionBit = 0x10;
const uint8_t kCSRCCountMask = 0x0F;
const uint8_t kMarkerBit = 0x80;
const uint8_t kPayloadTypeMask = 0x7F;
const int kMaxCSRCIndex = 14;

}  // namespace

CRTPPacket::CRTPPacket(int capacity)
    : buffer_(new uint8_t[static_cast<size_t>(std::max(capacity, 0))]()), payloadLength_(0),
      packetLength_(0), capacity_(std::max(capacity, 0)), tag_(1)
{
    SetVersion(2);
}

CRTPPacket::CRTPPacket(const void* bytes, int length)
    : payloadLength_(0), packetLength_(0), capacity_(0), tag_(1)
{
    if (bytes == nullptr || length < 0) {
        length = 0;
    }
    capacity_ = std::max(length, kMinParsedCapacity);
    buffer_.reset(new uint8_t[static_cast<size_t>(capacity_)]);
    CopyIn(static_cast<const uint8_t*>(bytes), length);
}

CRTPPacket::CRTPPacket(const CRTPPacket& other)
    : payloadLength_(0), packetLength_(0), capacity_(0), tag_(other.tag_)
{
    const int length = std::max(other.packetLength_, 0);
    capacity_ = std::max(length, kMinParsedCapacity);
    buffer_.reset(new uint8_t[static_cast<size_t>(capacity_)]);
    CopyIn(other.buffer_.get(), length);
}

CRTPPacket& CRTPPacket::operator=(const CRTPPacket& other)
{
    if (this != &other) {
        if (capacity_ != other.capacity_) {
            buffer_.reset(new uint8_t[static_cast<size_t>(other.capacity_)]);
            capacity_ = other.capacity_;
        }
        if (capacity_ > 0) {
            memcpy(buffer_.get(), other.buffer_.get(), static_cast<size_t>(capacity_));
        }
        payloadLength_ = other.payloadLength_;
        packetLength_ = other.packetLength_;
        tag_ = other.tag_;
    }
    return *this;
}

CRTPPacket::~CRTPPacket() {}

int CRTPPacket::Parse(const void* bytes, int length)
{
    if (bytes == nullptr || length < 0) {
        length = 0;
    }
    if (length > capacity_) {
        buffer_.reset(new uint8_t[static_cast<size_t>(length)]);
        capacity_ = length;
    }
    return CopyIn(static_cast<const uint8_t*>(bytes), length);
}

int CRTPPacket::CopyIn(const uint8_t* bytes, int length)
{
    if (length > 0) {
        memcpy(buffer_.get(), bytes, static_cast<size_t>(length));
    }
    // Nothing uninitialised, and nothing of an earlier packet, is readable
    // past the new one.
    memset(buffer_.get() + length, 0, static_cast<size_t>(capacity_ - length));
    packetLength_ = length;
    const int headerLength = GetHeaderLength();
    payloadLength_ = length - headerLength;
    return headerLength;
}

uint8_t CRTPPacket::ReadByte(int64_t offset) const
{
    if (offset < 0 || offset >= capacity_) {
        return 0;
    }
    return buffer_[static_cast<size_t>(offset)];
}

uint16_t CRTPPacket::Read16(int64_t offset) const
{
    uint8_t bytes[2] = {ReadByte(offset), ReadByte(offset + 1)};
    SwapBytes(bytes, 2);
    uint16_t value;
    memcpy(&value, bytes, 2);
    return value;
}

uint32_t CRTPPacket::Read32(int64_t offset) const
{
    uint8_t bytes[4] = {ReadByte(offset), ReadByte(offset + 1), ReadByte(offset + 2),
                        ReadByte(offset + 3)};
    SwapBytes(bytes, 4);
    uint32_t value;
    memcpy(&value, bytes, 4);
    return value;
}

bool CRTPPacket::EnsureCapacity(int64_t size)
{
    if (size <= capacity_) {
        return true;
    }
    if (size > kMaxCapacity) {
        return false;
    }
    std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(size)]());
    if (capacity_ > 0) {
        memcpy(grown.get(), buffer_.get(), static_cast<size_t>(capacity_));
    }
    buffer_ = std::move(grown);
    capacity_ = static_cast<int32_t>(size);
    return true;
}

void CRTPPacket::WriteByte(int offset, uint8_t value)
{
    if (offset >= 0 && EnsureCapacity(static_cast<int64_t>(offset) + 1)) {
        buffer_[static_cast<size_t>(offset)] = value;
    }
}

void CRTPPacket::Write16(int offset, uint16_t value)
{
    if (offset >= 0 && EnsureCapacity(static_cast<int64_t>(offset) + 2)) {
        uint8_t* p = buffer_.get() + offset;
        memcpy(p, &value, 2);
        SwapBytes(p, 2);
    }
}

void CRTPPacket::Write32(int offset, uint32_t value)
{
    if (offset >= 0 && EnsureCapacity(static_cast<int64_t>(offset) + 4)) {
        uint8_t* p = buffer_.get() + offset;
        memcpy(p, &value, 4);
        SwapBytes(p, 4);
    }
}

bool CRTPPacket::MoveUp(int64_t from, int64_t count, int64_t by)
{
    count = std::max<int64_t>(count, 0);
    if (!EnsureCapacity(from + count + by)) {
        return false;
    }
    if (count > 0) {
        memmove(buffer_.get() + from + by, buffer_.get() + from, static_cast<size_t>(count));
    }
    return true;
}

int CRTPPacket::GetVersion() const
{
    return ReadByte(0) >> 6;
}

void CRTPPacket::SetVersion(int version)
{
    WriteByte(0, static_cast<uint8_t>((ReadByte(0) & ~kVersionMask) | ((version & 0x03) << 6)));
}

bool CRTPPacket::GetPaddingBit() const
{
    return (ReadByte(0) & kPaddingBit) != 0;
}

bool CRTPPacket::GetExtensionBit() const
{
    return (ReadByte(0) & kExtensionBit) != 0;
}

void CRTPPacket::SetExtensionBit(bool on)
{
    const uint8_t byte0 = ReadByte(0);
    WriteByte(0, static_cast<uint8_t>(on ? (byte0 | kExtensionBit) : (byte0 & ~kExtensionBit)));
}

int CRTPPacket::GetCSRCCount() const
{
    return ReadByte(0) & kCSRCCountMask;
}

bool CRTPPacket::GetMarker() const
{
    return (ReadByte(1) & kMarkerBit) != 0;
}

void CRTPPacket::SetMarker(bool on)
{
    const uint8_t byte1 = ReadByte(1);
    WriteByte(1, static_cast<uint8_t>(on ? (byte1 | kMarkerBit) : (byte1 & ~kMarkerBit)));
}

int CRTPPacket::GetPayloadType() const
{
    return ReadByte(1) & kPayloadTypeMask;
}

void CRTPPacket::SetPayloadType(int payloadType)
{
    if (payloadType < 0 || payloadType > kPayloadTypeMask) {
        return;
    }
    WriteByte(1, static_cast<uint8_t>((ReadByte(1) & kMarkerBit) | payloadType));
}

uint16_t CRTPPacket::GetSequenceNumber() const
{
    return Read16(2);
}

void CRTPPacket::SetSequenceNumber(uint16_t sequenceNumber)
{
    Write16(2, sequenceNumber);
}

uint32_t CRTPPacket::GetTimestamp() const
{
    return Read32(4);
}

void CRTPPacket::SetTimestamp(uint32_t timestamp)
{
    Write32(4, timestamp);
}

uint32_t CRTPPacket::GetSSRC() const
{
    return Read32(8);
}

void CRTPPacket::SetSSRC(uint32_t ssrc)
{
    Write32(8, ssrc);
}

uint32_t CRTPPacket::GetCSRC(int index) const
{
    if (index < 0 || index >= GetCSRCCount()) {
        return 0;
    }
    return Read32(kFixedHeaderLength + 4 * index);
}

void CRTPPacket::SetCSRC(int index, uint32_t csrc)
{
    if (index < 0 || index > kMaxCSRCIndex) {
        return;
    }
    const int oldCount = GetCSRCCount();
    if (index >= oldCount) {
        const int oldEnd = CSRCEnd();
        const int added = 4 * (index + 1 - oldCount);
        if (!MoveUp(oldEnd, static_cast<int64_t>(packetLength_) - oldEnd, added) ||
            !EnsureCapacity(kFixedHeaderLength + 4 * (index + 1))) {
            return;
        }
        // The entries between the old list and the new one hold no stale
        // bytes of what moved up.
        memset(buffer_.get() + oldEnd, 0, static_cast<size_t>(added));
        WriteByte(0, static_cast<uint8_t>((ReadByte(0) & ~kCSRCCountMask) | (index + 1)));
        packetLength_ += added;
    }
    Write32(kFixedHeaderLength + 4 * index, csrc);
}

int CRTPPacket::GetHeaderLength() const
{
    const int h = CSRCEnd();
    if (!GetExtensionBit()) {
        return h;
    }
    if (Read16(h) != 0) {
        return h + 4;  // the pair extension word
    }
    const uint16_t words = Read16(h + 2);
    return h + static_cast<uint16_t>(4 + 4 * words);
}

uint8_t* CRTPPacket::GetPayload()
{
    const size_t offset = std::min(GetHeaderLength(), capacity_);
    return buffer_.get() + offset;
}

const uint8_t* CRTPPacket::GetPayload() const
{
    const size_t offset = std::min(GetHeaderLength(), capacity_);
    return buffer_.get() + offset;
}

void CRTPPacket::SetPayloadLength(int length)
{
    if (length < 0) {
        return;
    }
    const int64_t packetLength = static_cast<int64_t>(GetHeaderLength()) + length;
    if (packetLength > INT32_MAX || !EnsureCapacity(packetLength)) {
        return;
    }
    payloadLength_ = length;
    packetLength_ = static_cast<int32_t>(packetLength);
}

void CRTPPacket::InsertExtensionWord(uint32_t word)
{
    if (GetExtensionBit()) {
        return;
    }
    const int at = CSRCEnd();
    if (!MoveUp(at, payloadLength_, 4) || !EnsureCapacity(static_cast<int64_t>(packetLength_) + 4)) {
        return;
    }
    Write32(at, word);
    SetExtensionBit(true);
    packetLength_ += 4;
}

uint32_t CRTPPacket::GetExtensionWord() const
{
    if (!GetExtensionBit()) {
        return 0;
    }
    return Read32(CSRCEnd());
}

void CRTPPacket::InsertExtensionBlock(uint16_t profile, const void* data, int length)
{
    if (data == nullptr || length <= 0 || GetExtensionBit()) {
        return;
    }
    const int dataBytes = length & 0xFFFF;
    const int words = (dataBytes + 3) / 4;
    const int blockBytes = 4 + 4 * words;
    const int at = CSRCEnd();
    if (!MoveUp(at, payloadLength_, blockBytes) ||
        !EnsureCapacity(static_cast<int64_t>(packetLength_) + blockBytes)) {
        return;
    }
    Write16(at, profile);
    Write16(at + 2, static_cast<uint16_t>(words));
    uint8_t* dest = buffer_.get() + at + 4;
    memcpy(dest, data, static_cast<size_t>(dataBytes));
    memset(dest + dataBytes, 0, static_cast<size_t>(4 * words - dataBytes));
    SetExtensionBit(true);
    packetLength_ += blockBytes;
}

bool CRTPPacket::GetExtensionBlock(uint16_t profile, void* dest, int* ioLength) const
{
    if (!GetExtensionBit() || ioLength == nullptr || dest == nullptr || *ioLength < 0) {
        return false;
    }
    const int at = CSRCEnd();
    if (Read16(at) != profile) {
        return false;
    }
    int n = 4 * Read16(at + 2);
    n = std::min(n, *ioLength);
    const int inPacket = std::min(packetLength_, capacity_) - (at + 4);
    n = std::max(0, std::min(n, inPacket));
    *ioLength = n;
    if (n > 0) {
        memcpy(dest, buffer_.get() + at + 4, static_cast<size_t>(n));
    }
    return true;
}

bool CRTPPacket::IsValid() const
{
    if (GetVersion() != 2) {
        return false;
    }
    if (tag_ >= 72 && tag_ <= 76) {
        return false;
    }
    if (packetLength_ < CSRCEnd()) {
        return false;
    }
    if (!GetPaddingBit()) {
        return true;
    }
    int room = packetLength_ - CSRCEnd();
    if (GetExtensionBit()) {
        room -= 8;  // whatever the extension's real size
    }
    const int pad = ReadByte(static_cast<int64_t>(GetHeaderLength()) + payloadLength_ - 1);
    return pad != 0 && pad <= room;
}
