#include "CPcapReader.h"

#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <cstdio>

namespace {

constexpr int kEtherIpv4 = 0x0800;
constexpr int kEtherIpv6 = 0x86DD;
constexpr int kEtherVlan = 0x8100;
constexpr int kProtocolUdp = 17;
constexpr size_t kUdpHeader = 8;
constexpr size_t kIpv6Header = 40;

unsigned Be16(const uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

std::string Endpoint(int family, const uint8_t* address, unsigned port)
{
    char text[INET6_ADDRSTRLEN] = "?";
    inet_ntop(family, address, text, sizeof text);
    return family == AF_INET6 ? "[" + std::string(text) + "]:" + std::to_string(port)
                              : std::string(text) + ":" + std::to_string(port);
}

// The UDP datagram inside an IP packet of `length` bytes.
bool ParseIp(const uint8_t* ip, size_t length, CDatagram& d)
{
    if (length < 1)
        return false;
    const int version = ip[0] >> 4;
    const uint8_t *src = nullptr, *dst = nullptr;
    size_t header = 0, total = 0;
    int family = 0;
    if (version == 4) {
        header = static_cast<size_t>(ip[0] & 0x0F) * 4;
        if (length < 20 || header < 20 || header > length || ip[9] != kProtocolUdp)
            return false;
        // A fragment after the first has no UDP header of its own.
        if ((Be16(ip + 6) & 0x3FFF) != 0)
            return false;
        total = Be16(ip + 2);
        family = AF_INET;
        src = ip + 12;
        dst = ip + 16;
    } else if (version == 6) {
        // Extension headers are not followed.
        if (length < kIpv6Header || ip[6] != kProtocolUdp)
            return false;
        header = kIpv6Header;
        total = kIpv6Header + Be16(ip + 4);
        family = AF_INET6;
        src = ip + 8;
        dst = ip + 24;
    } else {
        return false;
    }
    if (total < header + kUdpHeader || total > length)
        return false;
    const uint8_t* udp = ip + header;
    const size_t udpLength = Be16(udp + 4);
    if (udpLength < kUdpHeader || udpLength > total - header)
        return false;
    d.src = Endpoint(family, src, Be16(udp));
    d.dst = Endpoint(family, dst, Be16(udp + 2));
    d.payload = udp + kUdpHeader;
    d.length = udpLength - kUdpHeader;
    return true;
}

}  // namespace

bool CPcapReader::ParseFrame(int linkType, const uint8_t* data, size_t length, CDatagram& d)
{
    if (data == nullptr)
        return false;
    size_t offset = 0;
    unsigned etherType = 0;
    switch (linkType) {
    case DLT_EN10MB:
        if (length < 14)
            return false;
        etherType = Be16(data + 12);
        offset = 14;
        if (etherType == kEtherVlan) {
            if (length < 18)
                return false;
            etherType = Be16(data + 16);
            offset = 18;
        }
        break;
    case DLT_LINUX_SLL:
        if (length < 16)
            return false;
        etherType = Be16(data + 14);
        offset = 16;
        break;
    case DLT_LINUX_SLL2:
        if (length < 20)
            return false;
        etherType = Be16(data);
        offset = 20;
        break;
    case DLT_NULL:
    case DLT_LOOP:
        // A 4-byte address family; the IP version tells the rest.
        if (length < 4)
            return false;
        return ParseIp(data + 4, length - 4, d);
    case DLT_RAW:
        return ParseIp(data, length, d);
    default:
        return false;
    }
    if (etherType != kEtherIpv4 && etherType != kEtherIpv6)
        return false;
    return ParseIp(data + offset, length - offset, d);
}

CPcapReader::~CPcapReader()
{
    if (pcap_ != nullptr)
        pcap_close(static_cast<pcap_t*>(pcap_));
}

bool CPcapReader::Open(const std::string& path, std::string& error)
{
    char message[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_open_offline(path.c_str(), message);
    if (p == nullptr) {
        error = path + ": " + message;
        return false;
    }
    pcap_ = p;
    linkType_ = pcap_datalink(p);
    return true;
}

bool CPcapReader::OpenBytes(const uint8_t* data, size_t length, std::string& error)
{
    if (data == nullptr || length == 0) {
        error = "an empty capture";
        return false;
    }
    // Read only: fmemopen does not write to a buffer opened "rb".
    FILE* file = fmemopen(const_cast<uint8_t*>(data), length, "rb");
    if (file == nullptr) {
        error = "cannot read the capture from memory";
        return false;
    }
    char message[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_fopen_offline(file, message);
    if (p == nullptr) {
        std::fclose(file);
        error = message;
        return false;
    }
    // pcap_close closes the file.
    pcap_ = p;
    linkType_ = pcap_datalink(p);
    return true;
}

bool CPcapReader::Next(CDatagram& d)
{
    if (pcap_ == nullptr)
        return false;
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int rc = pcap_next_ex(static_cast<pcap_t*>(pcap_), &header, &data);
        if (rc == PCAP_ERROR_BREAK || rc == PCAP_ERROR)
            return false;
        if (rc != 1)
            continue;
        if (ParseFrame(linkType_, data, header->caplen, d)) {
            d.time = static_cast<double>(header->ts.tv_sec) + header->ts.tv_usec * 1e-6;
            return true;
        }
        ++skipped_;
    }
}
