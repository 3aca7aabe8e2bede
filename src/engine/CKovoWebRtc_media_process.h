// The captured-audio tap: the voice engine hands it every 10 ms block of the
// main channel's recorded microphone audio, and it keeps up to 100 blocks
// for the outgoing path, which measures their level and empties the store.
//
// Process runs on the voice engine's capture thread; the outgoing path reads
// and resets the store under the engine lock on the send thread. The store
// therefore has a lock of its own (never the engine lock, so Process never
// waits for a packet in flight), and busy is a real test-and-set.
#ifndef ENGINE_CKOVOWEBRTC_MEDIA_PROCESS_H
#define ENGINE_CKOVOWEBRTC_MEDIA_PROCESS_H

#include <atomic>
#include <list>

#include "platform/CriticalSection.h"
#include "webrtc/common_types.h"

class CKovoWebRtcEngine;

class CKovoWebRtc_media_process : public webrtc::VoEMediaProcess {
public:
    static const int kMaxFrames = 100;
    static const int kFrameSamples = 160;  // 10 ms at 16 kHz
    static const int kFrameBytes = kFrameSamples * 2;

    CKovoWebRtc_media_process();

    // Stores one block of the engine's main channel; anything else (another
    // channel, a length other than 160, null audio, a full store, an
    // overlapping call) is ignored. Allocation-free.
    void Process(int channel, webrtc::ProcessingTypes type, int16_t audio10ms[], int length,
                 int samplingFreq, bool isStereo) override;

    virtual ~CKovoWebRtc_media_process();

    // 10001 for null (nothing changes), else 0.
    int SetEngine(CKovoWebRtcEngine* engine);
    CKovoWebRtcEngine* GetEngine() const { return engine_.load(); }

    // Empties the store (the samples stay and are overwritten later).
    void ResetFrames();
    int GetFrameCount() const { return frameCount_.load(); }
    // The level of the stored frames (CKovoWebRtcEngine::ComputeLevel over
    // frameCount x 320 bytes), then empties the store, as one step.
    unsigned short MeasureAndReset();
    // Reads stored frame i (0 <= i < GetFrameCount()) for tests.
    const int16_t* Frame(int i) const { return frameStore_[i]; }

protected:
    // Protected so a test can hold the store and overlap two Process calls.
    std::atomic<int> busy_;
    std::atomic<CKovoWebRtcEngine*> engine_;
    std::list<void*> bufferList_;  // nothing adds to it; freed on destruction
    CCriticalSection storeLock_;   // guards frameStore_ against the reset
    int16_t frameStore_[kMaxFrames][kFrameSamples];
    std::atomic<int> frameCount_;
};

// The one tap of the process: set by CreateEngine, cleared by DestroyEngine.
extern CKovoWebRtc_media_process* sharedTap;

#endif  // ENGINE_CKOVOWEBRTC_MEDIA_PROCESS_H
