// The implicitly defined members of the two exported interface classes,
// defined here so the library exports them: the constructors only install
// the class's dispatch table, and the assignment copies nothing.
#include "rtvoice/IVoiceEngine.h"

IVETransport::IVETransport() = default;
IVETransport::IVETransport(const IVETransport&) = default;
IVETransport& IVETransport::operator=(const IVETransport&) = default;

IVoiceEngine::IVoiceEngine() = default;
IVoiceEngine::IVoiceEngine(const IVoiceEngine&) = default;
IVoiceEngine& IVoiceEngine::operator=(const IVoiceEngine&) = default;
