// The engine's life together with the process's captured-audio tap: the tap
// is created just before the first engine and deleted just after it.
#include "engine/EngineFactory.h"

#include <memory>

#include "engine/CKovoWebRtcEngine.h"
#include "engine/CKovoWebRtc_media_process.h"
#include "platform/SleepMs.h"

CKovoWebRtc_media_process* sharedTap = nullptr;

namespace {
// Time for a Process call that was entered before the voice engine's
// threads stopped to leave the tap.
const unsigned int kTapDrainMs = 50;
}  // namespace

CKovoWebRtcEngine* CreateEngine() {
    if (sharedTap == nullptr) sharedTap = new CKovoWebRtc_media_process();
    std::unique_ptr<CKovoWebRtcEngine> engine(new CKovoWebRtcEngine());
    if (engine->BindVoiceEngine() != RTV_OK) {
        // No voice engine: leave neither an engine nor a tap, so the next
        // Init starts from the beginning.
        engine.reset();
        delete sharedTap;
        sharedTap = nullptr;
        return nullptr;
    }
    sharedTap->SetEngine(engine.get());
    return engine.release();
}

void DestroyEngine(CKovoWebRtcEngine* engine) {
    if (engine == nullptr) return;
    // The voice engine's threads have stopped once this returns, so no
    // packet or audio block reaches the engine after it.
    engine->ReleaseVoiceEngine();
    delete engine;
    SleepMs(kTapDrainMs);
    if (sharedTap != nullptr) {
        delete sharedTap;
        sharedTap = nullptr;
    }
}
