/* The public header as a C host built by Microsoft's compiler sees it. */
#include "rtvoice/IVoiceEngine.h"

int ProbeC(RtvTransportHandle* transport)
{
    RtvEngineHandle* engine = 0;
    int uses = CreateIVoiceEngine(transport, &engine);
    DestroyIVoiceEngine(engine);
    return uses + IsVoiceDeviceEqualNormal(0, 0) + (int)RTV_ERR_FAILED;
}
