// Reads the UDP datagrams of a capture file (pcap or pcapng, through
// libpcap): Ethernet, Linux cooked (v1 and v2), BSD loopback and raw IP
// link layers, IPv4 and IPv6. Anything else, and every packet that is cut
// short or not UDP, is skipped and counted; a capture is hostile input.
#ifndef WIREAUDIO_CPCAPREADER_H
#define WIREAUDIO_CPCAPREADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CDatagram {
    double time = 0;  // seconds, as the capture stamped it
    std::string src;  // address:port
    std::string dst;
    const uint8_t* payload = nullptr;  // valid until the next packet is read
    size_t length = 0;
};

class CPcapReader {
public:
    // The datagram in one captured frame of the given link type (a DLT_
    // value); false when it holds none.
    static bool ParseFrame(int linkType, const uint8_t* data, size_t length, CDatagram& datagram);

    CPcapReader() = default;
    ~CPcapReader();
    CPcapReader(const CPcapReader&) = delete;
    CPcapReader& operator=(const CPcapReader&) = delete;

    bool Open(const std::string& path, std::string& error);
    // The same from a capture file's bytes, which must outlive the reader.
    bool OpenBytes(const uint8_t* data, size_t length, std::string& error);
    // The next UDP datagram; false at the end of the file.
    bool Next(CDatagram& datagram);
    uint64_t Skipped() const { return skipped_; }

private:
    void* pcap_ = nullptr;
    int linkType_ = 0;
    uint64_t skipped_ = 0;
};

#endif  // WIREAUDIO_CPCAPREADER_H
