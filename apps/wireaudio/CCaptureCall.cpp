#include "CCaptureCall.h"

#include <cstdlib>

#include "CWireMeter.h"

int CCaptureCall::PortOf(const std::string& endpoint)
{
    const size_t colon = endpoint.rfind(':');
    return colon == std::string::npos ? -1 : std::atoi(endpoint.c_str() + colon + 1);
}

void CCaptureCall::Read(CPcapReader& reader, const std::set<int>& ports)
{
    CDatagram d;
    while (reader.Next(d)) {
        ++datagrams_;
        CPairInfo pair;
        if ((!ports.empty() && ports.count(PortOf(d.src)) == 0 && ports.count(PortOf(d.dst)) == 0) ||
            !CWireMeter::ParsePair(d.payload, d.length, pair) || pair.firstLength > kMaxPairFrame ||
            (pair.payloadType != CWireStream::kPayloadOpus && pair.payloadType != kPayloadCn)) {
            ++others_;
            continue;
        }
        const auto key = std::make_tuple(d.src, d.dst, pair.ssrc);
        auto it = index_.find(key);
        if (it == index_.end()) {
            it = index_.emplace(key, streams_.size()).first;
            streams_.emplace_back(new CWireStream(d.src, d.dst, pair.ssrc));
        }
        streams_[it->second]->Add(d.time, d.payload, d.length);
    }
}
