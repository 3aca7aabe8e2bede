// The implicitly defined members of the two exported interface classes,
// defined here so the library exports them: the constructors only install
// the class's dispatch table, and the assignment copies nothing.
//
// On 32-bit Windows the library also exports them under the names that
// Microsoft's compiler gives them (src/api/rtvoice.def maps the names), for
// hosts built with that compiler. Its ABI differs from mingw's in two
// places, bridged here:
// - its constructors return this in EAX, and its callers may go on using
//   that register as the object (mingw's return nothing); the copy
//   constructor pops its one argument in both, the assignment returns the
//   left operand in both (so that one is exported as it is);
// - its dispatch-table symbol names the first slot, where mingw's table
//   starts two words earlier with the offset to the top and the type
//   information (the linker defines those symbols: cmake/LibraryExports.cmake).
#include "rtvoice/IVoiceEngine.h"

IVETransport::IVETransport() = default;
IVETransport::IVETransport(const IVETransport&) = default;
IVETransport& IVETransport::operator=(const IVETransport&) = default;

IVoiceEngine::IVoiceEngine() = default;
IVoiceEngine::IVoiceEngine(const IVoiceEngine&) = default;
IVoiceEngine& IVoiceEngine::operator=(const IVoiceEngine&) = default;

#if defined(__MINGW32__) && defined(__i386__) && defined(RTVOICE_BUILD)

// mingw's complete-object constructors above, by their linker names
// (thiscall, as mingw calls every member function).
extern "C" {
void __attribute__((thiscall)) rtvGccTransportConstruct(IVETransport* self)
    __asm__("__ZN12IVETransportC1Ev");
void __attribute__((thiscall)) rtvGccTransportCopy(IVETransport* self, const IVETransport* other)
    __asm__("__ZN12IVETransportC1ERKS_");
void __attribute__((thiscall)) rtvGccEngineConstruct(IVoiceEngine* self)
    __asm__("__ZN12IVoiceEngineC1Ev");
void __attribute__((thiscall)) rtvGccEngineCopy(IVoiceEngine* self, const IVoiceEngine* other)
    __asm__("__ZN12IVoiceEngineC1ERKS_");

// The constructors as Microsoft's compiler calls them: the same work, then
// this in EAX.
IVETransport* __attribute__((thiscall)) rtvMsvcTransportConstruct(IVETransport* self);
IVETransport* __attribute__((thiscall)) rtvMsvcTransportCopy(IVETransport* self, const IVETransport* other);
IVoiceEngine* __attribute__((thiscall)) rtvMsvcEngineConstruct(IVoiceEngine* self);
IVoiceEngine* __attribute__((thiscall)) rtvMsvcEngineCopy(IVoiceEngine* self, const IVoiceEngine* other);

IVETransport* __attribute__((thiscall)) rtvMsvcTransportConstruct(IVETransport* self)
{
    rtvGccTransportConstruct(self);
    return self;
}

IVETransport* __attribute__((thiscall)) rtvMsvcTransportCopy(IVETransport* self, const IVETransport* other)
{
    rtvGccTransportCopy(self, other);
    return self;
}

IVoiceEngine* __attribute__((thiscall)) rtvMsvcEngineConstruct(IVoiceEngine* self)
{
    rtvGccEngineConstruct(self);
    return self;
}

IVoiceEngine* __attribute__((thiscall)) rtvMsvcEngineCopy(IVoiceEngine* self, const IVoiceEngine* other)
{
    rtvGccEngineCopy(self, other);
    return self;
}
}

#endif
