#include "rtp/ByteOrder.h"

const uint8_t hostIsLittleEndian = 1;

void SwapBytes(void* p, int n)
{
    if (!hostIsLittleEndian || p == nullptr || n < 2) {
        return;
    }
    uint8_t* bytes = static_cast<uint8_t*>(p);
    for (int i = 0; i < n / 2; ++i) {
        const uint8_t held = bytes[i];
        bytes[i] = bytes[n - 1 - i];
        bytes[n - 1 - i] = held;
    }
}

uint32_t HostToNet32(uint32_t value)
{
    if (!hostIsLittleEndian) {
        return value;
    }
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

uint32_t NetToHost32(uint32_t value)
{
    return HostToNet32(value);
}

uint16_t HostToNet16(uint16_t value)
{
    if (!hostIsLittleEndian) {
        return value;
    }
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint16_t NetToHost16(uint16_t value)
{
    return HostToNet16(value);
}
