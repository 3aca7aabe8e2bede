// Calls an IVoiceEngine operation the way an application built by another
// compiler does: by its slot in the object's dispatch table, as a raw
// function pointer with the object as `this`.
#ifndef TESTS_ABI_SLOTCALL_H
#define TESTS_ABI_SLOTCALL_H

#include <cstdint>
#include <vector>

#include "rtvoice/IVoiceEngine.h"

namespace slots {

// The parameter lists of the 56 operations.
enum class Shape {
    None,         // ()
    Int,          // (int)
    Int2,         // (int, int)
    Int3,         // (int, int, int)
    Int6,         // (int, int, int, int, int, int)
    IntCodecPtr,  // (int, CodecInst*)
    IntCodec,     // (int, CodecInst by value)
    IntDataInt    // (int, const void*, int)
};

// The arguments of one call; which of them are used is given by the shape.
struct SlotArgs {
    std::vector<int> ints;
    CodecInst* codecOut = nullptr;
    CodecInst codecIn{};
    const void* data = nullptr;
    int length = 0;
};

struct SlotResult {
    int result = 0;
    // Bytes of arguments the operation took off the stack, and the bytes the
    // table's parameter list has there; both 0 where arguments travel in
    // registers (everywhere except 32-bit Windows).
    int popped = 0;
    int expectedPopped = 0;
};

SlotResult CallSlot(IVoiceEngine* object, int slot, Shape shape, const SlotArgs& args);

}  // namespace slots

#endif  // TESTS_ABI_SLOTCALL_H
