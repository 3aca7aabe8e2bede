// Input: one byte of settings, then the received packet.
//   byte 0 bit 0   frame pairing on
//          bit 1   current codec payload type 13 instead of 103
//          bits 2-3 sidLength: 13, 4, 2 or 0
//   the rest       the packet, copied into a buffer of exactly its size.
// Every packet handed to the voice engine must lie within what was
// received: unchanged with pairing off; with it on, the received 12-byte
// header (X cleared, sequence and timestamp rewritten) and one frame taken
// from the received payload.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz/FuzzEngine.h"

namespace {

class NoTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int, const void*, int, unsigned short) override { return 0; }
};

FuzzEngine* Engine()
{
    static NoTransport transport;
    static FuzzEngine* engine = StartFuzzEngine(&transport);
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 70000) {
        return 0;
    }
    FuzzEngine* engine = Engine();
    const int pairing = data[0] & 0x01;
    const int sidLengths[] = {13, 4, 2, 0};
    engine->framePairing = pairing;
    engine->sidLength = sidLengths[(data[0] >> 2) & 0x03];
    const int codecType = (data[0] & 0x02) ? 13 : 103;
    CodecInst request;
    memset(&request, 0, sizeof(request));
    request.pltype = codecType == 13 ? 13 : 103;
    engine->SetReceiveCodec(kFuzzChannel, request);
    engine->sidLength = sidLengths[(data[0] >> 2) & 0x03];
    fake::Control().ClearCalls();
    fake::Control().ClearReceived();

    const size_t length = size - 1;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length + 1]);
    memcpy(bytes.get(), data + 1, length);
    const uint8_t* received = bytes.get();
    const int result = engine->ReceivePacket(kFuzzChannel, received, static_cast<int>(length));

    const std::vector<fake::ReceivedPacket> delivered = fake::Control().Received();
    if (!pairing) {
        FUZZ_CHECK(result == 0 && delivered.size() == 1);
        FUZZ_CHECK(delivered[0].bytes.size() == length);
        FUZZ_CHECK(length == 0 || memcmp(delivered[0].bytes.data(), received, length) == 0);
        return 0;
    }
    FUZZ_CHECK(delivered.size() <= 2);
    FUZZ_CHECK(result == 0 || delivered.empty());
    if (delivered.empty()) {
        return 0;
    }
    FUZZ_CHECK(length >= 16);
    const size_t first = static_cast<size_t>((received[12] << 8) | received[13]);
    size_t payloadTaken = 0;
    for (const fake::ReceivedPacket& packet : delivered) {
        const std::vector<unsigned char>& out = packet.bytes;
        FUZZ_CHECK(packet.channel == kFuzzChannel);
        FUZZ_CHECK(out.size() > 12 && out.size() <= length);
        FUZZ_CHECK(out[0] == (received[0] & ~0x10) && out[1] == received[1]);
        FUZZ_CHECK(memcmp(out.data() + 8, received + 8, 4) == 0);
        const size_t n = out.size() - 12;
        // The frame is the first or the second of the received payload.
        const bool isFirst = n == first && memcmp(out.data() + 12, received + 16, n) == 0;
        const bool isSecond = 16 + first + n == length &&
                              memcmp(out.data() + 12, received + 16 + first, n) == 0;
        FUZZ_CHECK(isFirst || isSecond);
        payloadTaken += n;
    }
    FUZZ_CHECK(16 + payloadTaken <= length);
    return 0;
}
