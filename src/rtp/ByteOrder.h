// Byte-order conversions for RTP header fields, which are big-endian on the
// wire. Every conversion is a plain byte reversal gated by one process-wide
// flag, so the same code serves both host orders.
#ifndef RTP_BYTEORDER_H
#define RTP_BYTEORDER_H

#include <stdint.h>

// 1 on a little-endian host (every target we build for); never changed.
extern const uint8_t hostIsLittleEndian;

// Reverses the n bytes at p in place when hostIsLittleEndian is set:
// byte i trades places with byte n - 1 - i for every i below n / 2.
// Nothing happens for a null p or n below 2.
void SwapBytes(void* p, int n);

// Host order to network order and back; the two of each width are the same
// reversal.
uint32_t HostToNet32(uint32_t value);
uint32_t NetToHost32(uint32_t value);
uint16_t HostToNet16(uint16_t value);
uint16_t NetToHost16(uint16_t value);

#endif  // RTP_BYTEORDER_H
