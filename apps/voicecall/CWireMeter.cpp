#include "CWireMeter.h"

bool CWireMeter::ParsePair(const uint8_t* data, size_t length, CPairInfo& info)
{
    if (data == nullptr || length < static_cast<size_t>(kRtpHeader + kPairWord))
        return false;
    const int version = data[0] >> 6;
    const bool extension = (data[0] & 0x10) != 0;
    const int csrcCount = data[0] & 0x0F;
    if (version != 2 || !extension || csrcCount != 0)
        return false;
    const int first = (data[12] << 8) | data[13];
    const long payload = static_cast<long>(length) - kRtpHeader - kPairWord;
    const long second = payload - first;
    if (first <= 0 || second <= 0)
        return false;
    info.payloadType = data[1] & 0x7F;
    info.marker = (data[1] & 0x80) != 0;
    info.sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    info.timestamp = (static_cast<uint32_t>(data[4]) << 24) | (static_cast<uint32_t>(data[5]) << 16) |
                     (static_cast<uint32_t>(data[6]) << 8) | data[7];
    info.ssrc = (static_cast<uint32_t>(data[8]) << 24) | (static_cast<uint32_t>(data[9]) << 16) |
                (static_cast<uint32_t>(data[10]) << 8) | data[11];
    info.firstLength = first;
    info.secondLength = static_cast<int>(second);
    info.pairLevel = (data[14] << 8) | data[15];
    return true;
}

void CWireMeter::Count(const uint8_t* data, size_t length)
{
    ++datagrams_;
    udpBytes_ += length;
    CPairInfo pair;
    if (ParsePair(data, length, pair)) {
        ++pairs_;
        frameBytes_ += static_cast<uint64_t>(pair.firstLength + pair.secondLength);
        unpairedPackets_ += 2;
        unpairedRtpBytes_ += static_cast<uint64_t>(2 * kRtpHeader + pair.firstLength + pair.secondLength);
    } else {
        // Anything else would travel the same way one per packet.
        ++unpairedPackets_;
        unpairedRtpBytes_ += length;
        if (length > static_cast<size_t>(kRtpHeader))
            frameBytes_ += length - kRtpHeader;
    }
}

uint64_t CWireMeter::WireBytes() const
{
    return udpBytes_ + datagrams_ * static_cast<uint64_t>(kIpv4Header + kUdpHeader);
}

uint64_t CWireMeter::WireBytesUnpaired() const
{
    return unpairedRtpBytes_ + unpairedPackets_ * static_cast<uint64_t>(kIpv4Header + kUdpHeader);
}
