// A capture file through wireaudio: the input is the whole file (pcap or
// pcapng, as libpcap reads it), handed over as an exact-size copy so that
// AddressSanitizer sees a read past its end. Its datagrams are split into
// the streams of each direction and decoded; the audio of each stream must
// stay within what its frames carry: 480 samples a frame kept, plus at
// most 66 slots of concealment between two of them, one run of audio
// (segment) at most per frame.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>

#include "CCaptureCall.h"
#include "CPcapReader.h"
#include "CStreamDecoder.h"

namespace {

// Counts what the decoder writes; keeps nothing.
class CountingSink : public CAudioSink {
public:
    void BeginSegment(double) override { ++segments; }
    void Write(const int16_t* samples, size_t count) override
    {
        // Read every sample, so that uninitialised output shows under MSan
        // and a short buffer under ASan.
        for (size_t i = 0; i < count; ++i)
            checksum += static_cast<uint16_t>(samples[i]);
        this->samples += count;
    }
    uint64_t samples = 0, segments = 0, checksum = 0;
};

void Fail(const char* what, unsigned long long a, unsigned long long b)
{
    fprintf(stderr, "fuzz_wireaudio_capture: %s (%llu > %llu)\n", what, a, b);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 70000)
        return 0;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    memcpy(bytes.get(), data, size);
    CPcapReader reader;
    std::string error;
    if (!reader.OpenBytes(bytes.get(), size, error))
        return 0;
    CCaptureCall call;
    call.Read(reader, std::set<int>());
    for (const auto& stream : call.Streams()) {
        if (stream->Frames().size() != 2 * stream->Packets())
            Fail("frames not two a packet", stream->Frames().size(), 2 * stream->Packets());
        const std::vector<CWireFrame> placed = stream->Placed();
        CountingSink sink;
        CStreamDecoder::Result r;
        if (!CStreamDecoder::Decode(placed, sink, r))
            abort();
        const uint64_t kept = placed.size() - r.outside;
        const uint64_t bound = kept * CStreamDecoder::kSlotSamples +
                               (kept > 0 ? kept - 1 : 0) * CStreamDecoder::kMaxFillSlots * CStreamDecoder::kSlotSamples;
        if (sink.samples != r.samples)
            Fail("samples written differ from the count", sink.samples, r.samples);
        if (r.samples > bound)
            Fail("more audio than the frames carry", r.samples, bound);
        if (sink.segments != r.segments || r.segments > kept)
            Fail("segments", sink.segments, kept);
        if (r.decoded + r.comfortNoise + r.concealed + r.undecodable < r.samples / CStreamDecoder::kSlotSamples)
            Fail("slots without a cause", r.samples / CStreamDecoder::kSlotSamples,
                 r.decoded + r.comfortNoise + r.concealed + r.undecodable);
    }
    return 0;
}
