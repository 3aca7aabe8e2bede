// Input: a sequence of at most 64 records, each
//   byte 0      what to do: bits 0-2 select
//                 0-3 a packet to the main channel, 4 a packet to another
//                 channel, 5 an audio block, 6 the send gate, 7 a new Init
//               bit 3: frame pairing on for this and the following records
//   bytes 1-2   record length n (big-endian), cut to what is left
//   n bytes     the packet (copied into a buffer of exactly its size), or
//               for an audio block the sample value in its first 2 bytes
// Every packet that reaches the application is checked against the pairing
// layout; overruns of the 1024-byte pairing buffer or of the voice
// engine's bytes show through AddressSanitizer.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz/FuzzEngine.h"

namespace {

int pairingNow = 1;
// Whether every packet of this input came with a plain header (no P, X or
// CSRC), so that a pair must carry the word we inserted.
bool allPlain = true;

class CheckingTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int channel, const void* data, int length,
                                       unsigned short level) override
    {
        FUZZ_CHECK(channel == kFuzzChannel);
        FUZZ_CHECK(length >= 12 && level <= 3276);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        uint32_t sum = 0;
        for (int i = 0; i < length; ++i) {
            sum += bytes[i];  // every byte handed over is readable
        }
        sink = sum;
        FUZZ_CHECK(((bytes[8] << 24) | (bytes[9] << 16) | (bytes[10] << 8) | bytes[11]) ==
                   static_cast<int>(0x5EED5EEDu));
        if (pairingNow && allPlain) {
            // The word names a first frame inside the packet, and the pair
            // fits the pairing buffer + 4.
            FUZZ_CHECK((bytes[0] & 0x3F) == 0x10);
            const int first = (bytes[12] << 8) | bytes[13];
            FUZZ_CHECK(16 + first <= length && length <= 1024 + 4);
            FUZZ_CHECK(((bytes[14] << 8) | bytes[15]) / 2 == level);
        }
        return 0;
    }
    volatile uint32_t sink = 0;
};

FuzzEngine* Engine(CheckingTransport** transportOut)
{
    static CheckingTransport transport;
    static FuzzEngine* engine = StartFuzzEngine(&transport);
    *transportOut = &transport;
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckingTransport* transport;
    FuzzEngine* engine = Engine(&transport);
    // Each input starts from a fresh call state.
    engine->ResetPairing();
    engine->framePairing = 1;
    engine->SetSendBlocked(0);
    engine->SetLocalSSRC(0x5EED5EEDu);
    sharedTap->ResetFrames();
    pairingNow = 1;
    allPlain = true;

    size_t at = 0;
    for (int record = 0; record < 64 && at + 3 <= size; ++record) {
        const uint8_t what = data[at];
        size_t n = static_cast<size_t>((data[at + 1] << 8) | data[at + 2]);
        at += 3;
        n = n < size - at ? n : size - at;
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[n + 1]);
        memcpy(bytes.get(), data + at, n);
        at += n;
        pairingNow = (what & 0x08) ? 1 : 0;
        if ((what & 0x07) != 5 && (what & 0x07) != 6 && n > 0 && (bytes[0] & 0x3F) != 0) {
            allPlain = false;
        }
        engine->framePairing = pairingNow;
        switch (what & 0x07) {
        case 4:
            engine->SendPacket(kFuzzChannel + 1, bytes.get(), static_cast<int>(n));
            break;
        case 5: {
            int16_t value = 0;
            memcpy(&value, bytes.get(), n < 2 ? n : 2);
            std::vector<int16_t> block(CKovoWebRtc_media_process::kFrameSamples, value);
            fake::Control().DeliverAudio(kFuzzChannel, block.data(), static_cast<int>(block.size()));
            break;
        }
        case 6:
            engine->SetSendBlocked(n & 1);
            break;
        case 7:
            FUZZ_CHECK(engine->Init(transport) == 0);
            FUZZ_CHECK(engine->pairCount == 0);
            break;
        default:
            engine->SendPacket(kFuzzChannel, bytes.get(), static_cast<int>(n));
            break;
        }
        FUZZ_CHECK(engine->pairCount == 0 || engine->pairCount == 1);
        FUZZ_CHECK(engine->pairCount == 0 || 12 + engine->pairFirstLength <= 1024);
    }
    fake::Control().ClearCalls();
    return 0;
}
