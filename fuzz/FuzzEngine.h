// One engine on the scripted fake voice engine for the packet-path fuzz
// targets, started as an application starts a call and kept for the
// process. FuzzEngine opens the fields a target resets between inputs, so
// that each input runs from the same state.
#ifndef FUZZ_FUZZENGINE_H
#define FUZZ_FUZZENGINE_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "engine/CKovoWebRtcEngine.h"
#include "engine/CKovoWebRtc_media_process.h"
#include "fake/FakeVoiceEngine.h"

class FuzzEngine : public CKovoWebRtcEngine {
public:
    using CKovoWebRtcEngine::framePairing;
    using CKovoWebRtcEngine::pairCount;
    using CKovoWebRtcEngine::pairFirstLength;
    using CKovoWebRtcEngine::ResetPairing;
    using CKovoWebRtcEngine::sidLength;
};

const int kFuzzChannel = 1;

// Init, main channel kFuzzChannel, sending and playout started.
inline FuzzEngine* StartFuzzEngine(IVETransport* transport)
{
    fake::Control().Reset();
    sharedTap = new CKovoWebRtc_media_process();
    FuzzEngine* engine = new FuzzEngine();
    fake::Control().SetNextChannel(kFuzzChannel);
    if (engine->BindVoiceEngine() != 0 || sharedTap->SetEngine(engine) != 0 ||
        engine->Init(transport) != 0 || engine->CreateChannel() != kFuzzChannel ||
        engine->StartSend() != 0 || engine->StartPlayout(kFuzzChannel) != 0) {
        abort();
    }
    return engine;
}

// A finding: the sanitizers' report names the place.
#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) {   \
            __builtin_trap(); \
        }                     \
    } while (0)

#endif  // FUZZ_FUZZENGINE_H
