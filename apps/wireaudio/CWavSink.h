// Decoded audio of one direction straight to a 16 kHz WAV file, and, for
// the picture, its envelope (min and max of each 10 ms, a blank line
// between segments, so that gnuplot does not bridge a skipped gap) and the
// speech level that the engine reports (peak of the last 100 ms, every
// 50 ms). Only the level series stays in memory: 20 values a second.
#ifndef WIREAUDIO_CWAVSINK_H
#define WIREAUDIO_CWAVSINK_H

#include <cstdio>
#include <string>

#include "CCallData.h"
#include "CStreamDecoder.h"

class CWavSink : public CAudioSink {
public:
    // Times in the envelope and the levels are seconds since origin.
    explicit CWavSink(double origin) : origin_(origin) {}
    ~CWavSink() override;
    CWavSink(const CWavSink&) = delete;
    CWavSink& operator=(const CWavSink&) = delete;

    // envelopePath empty: no envelope, no levels.
    bool Open(const std::string& wavPath, const std::string& envelopePath, std::string& error);
    // Flushes and closes; false when any write failed.
    bool Close(std::string& error);

    void BeginSegment(double start) override;
    void Write(const int16_t* samples, size_t count) override;

    const CCallData::Series& Levels() const { return levels_; }

private:
    void FlushBlock();

    double origin_;
    void* wav_ = nullptr;  // SNDFILE
    std::FILE* envelope_ = nullptr;
    bool failed_ = false;
    std::string wavPath_;
    double segmentStart_ = 0;  // seconds since origin
    uint64_t segmentSamples_ = 0;
    int blockMin_ = 0, blockMax_ = 0;
    size_t blockFill_ = 0;
    int stepPeak_ = 0, previousStepPeak_ = 0;
    size_t stepFill_ = 0;
    CCallData::Series levels_;
};

#endif  // WIREAUDIO_CWAVSINK_H
