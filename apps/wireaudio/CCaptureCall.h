// The paired streams of rtvoice in a capture: one per direction (source,
// destination, SSRC), in the order they first appear. A datagram is taken
// for a pair of ours when it parses as one with payload type 103 (or
// comfort noise, 13) and a first frame of at most 128 bytes.
#ifndef WIREAUDIO_CCAPTURECALL_H
#define WIREAUDIO_CCAPTURECALL_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "CPcapReader.h"
#include "CWireStream.h"

class CCaptureCall {
public:
    static constexpr int kMaxPairFrame = 128;
    static constexpr int kPayloadCn = 13;

    // The port of "address:port", -1 without one.
    static int PortOf(const std::string& endpoint);

    // Every datagram of the reader; with ports given, only those to or from
    // one of them.
    void Read(CPcapReader& reader, const std::set<int>& ports);

    const std::vector<std::unique_ptr<CWireStream>>& Streams() const { return streams_; }
    uint64_t Datagrams() const { return datagrams_; }
    uint64_t Others() const { return others_; }  // datagrams that are no pair of ours

private:
    std::map<std::tuple<std::string, std::string, uint32_t>, size_t> index_;
    std::vector<std::unique_ptr<CWireStream>> streams_;
    uint64_t datagrams_ = 0, others_ = 0;
};

#endif  // WIREAUDIO_CCAPTURECALL_H
