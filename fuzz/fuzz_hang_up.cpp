// Input: 4 bytes of the SSRC the peer's stream is taken to have
// (big-endian), then one datagram as it would arrive at a call's port,
// copied into a buffer of exactly its size. voicecall's reader of the
// peer's hang-up (an RTCP BYE) runs on it; whatever it accepts must name
// that SSRC with a printable name and reason, and a datagram built from
// them must read back the same.
#include <stdint.h>
#include <string.h>

#include <memory>

#include "CRtcpBye.h"

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) {   \
            __builtin_trap(); \
        }                     \
    } while (0)

namespace {
bool Printable(const std::string& text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 70000)
        return 0;
    const uint32_t ssrc = (static_cast<uint32_t>(data[0]) << 24) | (static_cast<uint32_t>(data[1]) << 16) |
                          (static_cast<uint32_t>(data[2]) << 8) | data[3];
    const size_t length = size - 4;
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[length > 0 ? length : 1]);
    if (length > 0)
        memcpy(datagram.get(), data + 4, length);
    CByeInfo info;
    const CByeResult result = CRtcpBye::Parse(length > 0 ? datagram.get() : nullptr, length, ssrc, info);
    if (result != CByeResult::kBye)
        return 0;
    FUZZ_CHECK(info.ssrc == ssrc);
    FUZZ_CHECK(Printable(info.name) && Printable(info.reason));
    FUZZ_CHECK(info.name.size() <= 255 && info.reason.size() <= 255);
    const std::vector<uint8_t> rebuilt = CRtcpBye::Build(ssrc, info.name, info.reason);
    CByeInfo again;
    FUZZ_CHECK(CRtcpBye::Parse(rebuilt.data(), rebuilt.size(), ssrc, again) == CByeResult::kBye);
    FUZZ_CHECK(again.name == info.name && again.reason == info.reason);
    return 0;
}
