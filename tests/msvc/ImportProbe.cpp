// What a host built by Microsoft's compiler imports from the public header:
// every member of both interface classes (constructed, copied and assigned
// through classes of its own) and the three functions. CheckMsvcNames.cmake
// compiles it in MSVC mode and reads the imports from the object.
#include "rtvoice/IVoiceEngine.h"

class ProbeTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int, const void*, int, unsigned short) override { return 0; }
};

// Abstract, but its members are defined here, each calling IVoiceEngine's,
// and one operation, whose name shows its calling convention.
class ProbeEngine : public IVoiceEngine {
public:
    ProbeEngine();
    ProbeEngine(const ProbeEngine& other);
    ProbeEngine& operator=(const ProbeEngine& other);
    int RTVOICE_METHOD Init(int, int) override;
};

ProbeEngine::ProbeEngine() {}
ProbeEngine::ProbeEngine(const ProbeEngine& other) : IVoiceEngine(other) {}
ProbeEngine& ProbeEngine::operator=(const ProbeEngine& other)
{
    IVoiceEngine::operator=(other);
    return *this;
}

int ProbeEngine::Init(int, int) { return 0; }

int ProbeUse(ProbeTransport* out)
{
    ProbeTransport a;
    ProbeTransport b(a);
    *out = b;
    IVoiceEngine* engine = nullptr;
    const int uses = CreateIVoiceEngine(out, &engine);
    const int same = IsVoiceDeviceEqualNormal(0, 0);
    DestroyIVoiceEngine(engine);
    return uses + same;
}
