// The captured-audio tap. Process runs on the voice engine's capture thread
// and must not wait for the send thread's packet work: it takes only the
// store's own lock, held for one 320-byte copy, and never allocates.
#include "engine/CKovoWebRtc_media_process.h"

#include <stdlib.h>
#include <string.h>

#include "engine/CKovoWebRtcEngine.h"
#include "rtvoice/IVoiceEngine.h"

CKovoWebRtc_media_process::CKovoWebRtc_media_process()
    : busy_(0), engine_(nullptr), frameCount_(0) {}

CKovoWebRtc_media_process::~CKovoWebRtc_media_process() {
    engine_ = nullptr;
    while (!bufferList_.empty()) {
        free(bufferList_.front());
        bufferList_.pop_front();
    }
}

void CKovoWebRtc_media_process::Process(int channel, webrtc::ProcessingTypes, int16_t audio10ms[],
                                        int length, int, bool) {
    CKovoWebRtcEngine* engine = engine_.load();
    if (engine == nullptr || length != kFrameSamples || audio10ms == nullptr) return;
    // An overlapping call returns at once and leaves the flag to the call
    // that holds it.
    if (busy_.exchange(1, std::memory_order_acquire) != 0) return;
    if (channel == engine->GetMainChannel()) {
        CCriticalSectionScope guard(storeLock_);
        const int count = frameCount_.load(std::memory_order_relaxed);
        // A full store drops the block; nothing is overwritten.
        if (count < kMaxFrames) {
            memcpy(frameStore_[count], audio10ms, kFrameBytes);
            frameCount_.store(count + 1, std::memory_order_release);
        }
    }
    busy_.store(0, std::memory_order_release);
}

int CKovoWebRtc_media_process::SetEngine(CKovoWebRtcEngine* engine) {
    if (engine == nullptr) return RTV_ERR_FAILED;
    engine_ = engine;
    return RTV_OK;
}

void CKovoWebRtc_media_process::ResetFrames() {
    CCriticalSectionScope guard(storeLock_);
    frameCount_ = 0;
}

unsigned short CKovoWebRtc_media_process::MeasureAndReset() {
    CCriticalSectionScope guard(storeLock_);
    const unsigned int bytes = static_cast<unsigned int>(frameCount_.load()) * kFrameBytes;
    const unsigned short level = CKovoWebRtcEngine::ComputeLevel(frameStore_, bytes, 16);
    frameCount_ = 0;
    return level;
}
