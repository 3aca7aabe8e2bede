#include "SlotCall.h"

#include <cstring>

namespace slots {
namespace {

void* SlotFunction(IVoiceEngine* object, int slot) {
    void** table = *reinterpret_cast<void***>(object);
    return table[slot];
}

}  // namespace
}  // namespace slots

#if defined(_WIN32) && defined(__i386__)

// Microsoft's thiscall, spelled out: the argument words are pushed right to
// left, `this` goes in ECX, the callee pops the arguments. The stack pointer
// is read after the pushes and after the return, so their difference is what
// the callee popped; it is then put back from the frame pointer, so a wrong
// count cannot derail the test itself.
//
//   int RtvCallThiscall(void* fn, void* self, const uint32_t* words, int count, int* popped)
extern "C" int RtvCallThiscall(void* fn, void* self, const uint32_t* words, int count, int* popped);
asm(".text\n"
    ".globl _RtvCallThiscall\n"
    "_RtvCallThiscall:\n"
    ".intel_syntax noprefix\n"
    "    push ebp\n"
    "    mov ebp, esp\n"
    "    push ebx\n"
    "    push esi\n"
    "    push edi\n"
    "    mov esi, [ebp + 16]\n"        // words
    "    mov edi, [ebp + 20]\n"        // count
    "1:  test edi, edi\n"
    "    jz 2f\n"
    "    dec edi\n"
    "    push dword ptr [esi + edi * 4]\n"
    "    jmp 1b\n"
    "2:  mov ebx, esp\n"               // ESP with the arguments in place
    "    mov ecx, [ebp + 12]\n"        // this
    "    call dword ptr [ebp + 8]\n"
    "    mov edx, esp\n"
    "    sub edx, ebx\n"               // bytes popped by the callee
    "    mov ecx, [ebp + 24]\n"
    "    mov [ecx], edx\n"
    "    lea esp, [ebp - 12]\n"
    "    pop edi\n"
    "    pop esi\n"
    "    pop ebx\n"
    "    pop ebp\n"
    "    ret\n"
    ".att_syntax prefix\n");

namespace slots {

SlotResult CallSlot(IVoiceEngine* object, int slot, Shape shape, const SlotArgs& args) {
    std::vector<uint32_t> words;
    auto pushInts = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) words.push_back(static_cast<uint32_t>(args.ints.at(i)));
    };
    switch (shape) {
    case Shape::None: break;
    case Shape::Int: pushInts(1); break;
    case Shape::Int2: pushInts(2); break;
    case Shape::Int3: pushInts(3); break;
    case Shape::Int6: pushInts(6); break;
    case Shape::IntCodecPtr:
        pushInts(1);
        words.push_back(reinterpret_cast<uint32_t>(args.codecOut));
        break;
    case Shape::IntCodec: {
        pushInts(1);
        // A CodecInst by value is its 13 words, copied onto the stack.
        uint32_t codecWords[13];
        static_assert(sizeof codecWords == sizeof(CodecInst), "CodecInst is 13 words");
        std::memcpy(codecWords, &args.codecIn, sizeof codecWords);
        words.insert(words.end(), codecWords, codecWords + 13);
        break;
    }
    case Shape::IntDataInt:
        pushInts(1);
        words.push_back(reinterpret_cast<uint32_t>(args.data));
        words.push_back(static_cast<uint32_t>(args.length));
        break;
    }
    SlotResult out;
    out.expectedPopped = static_cast<int>(words.size() * 4);
    out.result = RtvCallThiscall(SlotFunction(object, slot), object, words.data(),
                                 static_cast<int>(words.size()), &out.popped);
    return out;
}

}  // namespace slots

#else

namespace slots {

// Elsewhere a member function takes `this` as its first argument, so the
// slot is called as a plain function of the object and the arguments.
SlotResult CallSlot(IVoiceEngine* object, int slot, Shape shape, const SlotArgs& args) {
    void* fn = SlotFunction(object, slot);
    const std::vector<int>& i = args.ints;
    SlotResult out;
    switch (shape) {
    case Shape::None:
        out.result = reinterpret_cast<int (*)(void*)>(fn)(object);
        break;
    case Shape::Int:
        out.result = reinterpret_cast<int (*)(void*, int)>(fn)(object, i.at(0));
        break;
    case Shape::Int2:
        out.result = reinterpret_cast<int (*)(void*, int, int)>(fn)(object, i.at(0), i.at(1));
        break;
    case Shape::Int3:
        out.result = reinterpret_cast<int (*)(void*, int, int, int)>(fn)(object, i.at(0), i.at(1), i.at(2));
        break;
    case Shape::Int6:
        out.result = reinterpret_cast<int (*)(void*, int, int, int, int, int, int)>(fn)(
            object, i.at(0), i.at(1), i.at(2), i.at(3), i.at(4), i.at(5));
        break;
    case Shape::IntCodecPtr:
        out.result = reinterpret_cast<int (*)(void*, int, CodecInst*)>(fn)(object, i.at(0), args.codecOut);
        break;
    case Shape::IntCodec:
        out.result = reinterpret_cast<int (*)(void*, int, CodecInst)>(fn)(object, i.at(0), args.codecIn);
        break;
    case Shape::IntDataInt:
        out.result = reinterpret_cast<int (*)(void*, int, const void*, int)>(fn)(object, i.at(0), args.data,
                                                                                 args.length);
        break;
    }
    return out;
}

}  // namespace slots

#endif
