// The three exported functions and the use counting of the shared façade.
#include "api/CRtVoiceEngineManager.h"
#include "api/SharedManager.h"
#include "rtvoice/IVoiceEngine.h"

int useCount = 0;
CRtVoiceEngineManager* sharedManager = nullptr;

void AcquireManager() {
    // An out-of-memory exception leaves with the count and pointer as they
    // were.
    if (sharedManager == nullptr) sharedManager = new CRtVoiceEngineManager();
    ++useCount;
}

void ReleaseManager() {
    if (useCount > 0) --useCount;
    if (sharedManager != nullptr && useCount == 0) {
        CRtVoiceEngineManager* manager = sharedManager;
        sharedManager = nullptr;
        delete manager;
    }
}

extern "C" RTVOICE_API int RTVOICE_CALL CreateIVoiceEngine(IVETransport* transport, IVoiceEngine** out) {
    AcquireManager();
    const int holders = useCount;
    *out = sharedManager;
    // Only the call that creates the façade chooses its transport.
    if (holders == 1) sharedManager->SetTransport(transport);
    return holders;
}

// The pointer is used only for the null test: any other value gives back
// one use of the shared façade.
extern "C" RTVOICE_API void RTVOICE_CALL DestroyIVoiceEngine(IVoiceEngine* engine) {
    if (engine == nullptr) return;
    try {
        ReleaseManager();
    } catch (...) {
    }
}

namespace {

// Stands in for an application's transport during the device check, so the
// engine's start-up succeeds; nothing is ever sent in that time.
class DiscardingTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int, const void*, int, unsigned short) override { return 0; }
};

// Gives back the use taken by the device check on every exit.
class HolderScope {
public:
    explicit HolderScope(IVoiceEngine* facade) : facade_(facade) {}
    ~HolderScope() { DestroyIVoiceEngine(facade_); }
    HolderScope(const HolderScope&) = delete;
    HolderScope& operator=(const HolderScope&) = delete;

private:
    IVoiceEngine* facade_;
};

}  // namespace

// As the only holder, the check starts an engine of its own and asks it to
// select the two devices; the teardown then deletes the façade again. While
// the façade is held elsewhere nothing is touched and the use count seen is
// returned.
extern "C" RTVOICE_API int RTVOICE_CALL IsVoiceDeviceEqualNormal(int recordingDevice, int playoutDevice) {
    // Declared first so it outlives the engine torn down by `release`.
    DiscardingTransport discard;
    IVoiceEngine* facade = nullptr;
    int holders = 0;
    try {
        holders = CreateIVoiceEngine(nullptr, &facade);
    } catch (...) {
        return 0;  // no memory for a façade: nothing was counted
    }
    HolderScope release(facade);
    if (holders != 1) return holders;

    sharedManager->SetTransport(&discard);
    try {
        // An engine that cannot start cannot vouch for a device.
        if (facade->Init(0, 0) != RTV_OK) return 0;
        return facade->SetAudioDevices(recordingDevice, playoutDevice, 0) == RTV_OK ? 1 : 0;
    } catch (...) {
        return 0;  // out of memory while starting the engine
    }
}
