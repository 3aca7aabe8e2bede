// A speech-like test signal at 16 kHz: talk spurts of a voiced sound
// (a gliding fundamental with harmonics shaped by two moving formants and a
// syllable rhythm) separated by pauses of exact digital silence. Each variant
// has its own pitch and its own pattern of spurts, so two ends of a call
// send signals that cannot be mistaken for each other.
#ifndef VOICECALL_CTESTSIGNAL_H
#define VOICECALL_CTESTSIGNAL_H

#include <cstdint>
#include <vector>

struct CSpurt {
    double start;  // seconds
    double end;
};

class CTestSignal {
public:
    static constexpr int kSampleRate = 16000;

    CTestSignal(double seconds, uint32_t variant);

    const std::vector<int16_t>& Samples() const { return samples_; }
    // The talk spurts; everything outside them is exactly zero.
    const std::vector<CSpurt>& Spurts() const { return spurts_; }

private:
    std::vector<int16_t> samples_;
    std::vector<CSpurt> spurts_;
};

#endif  // VOICECALL_CTESTSIGNAL_H
