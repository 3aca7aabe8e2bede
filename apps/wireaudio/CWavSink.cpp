#include "CWavSink.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kRate = 16000;
constexpr size_t kEnvelopeBlock = 160;  // 10 ms
constexpr size_t kLevelStep = 800;      // 50 ms; the level is the peak of two steps
}  // namespace

CWavSink::~CWavSink()
{
    std::string ignored;
    Close(ignored);
}

bool CWavSink::Open(const std::string& wavPath, const std::string& envelopePath, std::string& error)
{
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    wav_ = sf_open(wavPath.c_str(), SFM_WRITE, &info);
    if (wav_ == nullptr) {
        error = "cannot write " + wavPath + ": " + sf_strerror(nullptr);
        return false;
    }
    wavPath_ = wavPath;
    if (!envelopePath.empty()) {
        envelope_ = std::fopen(envelopePath.c_str(), "w");
        if (envelope_ == nullptr) {
            error = "cannot write " + envelopePath;
            return false;
        }
    }
    return true;
}

bool CWavSink::Close(std::string& error)
{
    if (envelope_ != nullptr) {
        FlushBlock();
        if (std::fclose(envelope_) != 0)
            failed_ = true;
        envelope_ = nullptr;
    }
    if (wav_ != nullptr) {
        if (sf_close(static_cast<SNDFILE*>(wav_)) != 0)
            failed_ = true;
        wav_ = nullptr;
    }
    if (failed_)
        error = "cannot write " + wavPath_ + " (or its envelope)";
    return !failed_;
}

void CWavSink::FlushBlock()
{
    if (envelope_ == nullptr || blockFill_ == 0)
        return;
    const uint64_t blockStart = segmentSamples_ - blockFill_;
    std::fprintf(envelope_, "%.3f %d %d\n", segmentStart_ + static_cast<double>(blockStart) / kRate, blockMin_,
                 blockMax_);
    blockFill_ = 0;
}

void CWavSink::BeginSegment(double start)
{
    FlushBlock();
    if (envelope_ != nullptr && segmentSamples_ > 0)
        std::fputs("\n", envelope_);
    segmentStart_ = start - origin_;
    segmentSamples_ = 0;
    stepPeak_ = previousStepPeak_ = 0;
    stepFill_ = 0;
}

void CWavSink::Write(const int16_t* samples, size_t count)
{
    if (wav_ == nullptr)
        return;
    const sf_count_t n = static_cast<sf_count_t>(count);
    if (sf_writef_short(static_cast<SNDFILE*>(wav_), samples, n) != n)
        failed_ = true;
    if (envelope_ == nullptr)
        return;
    for (size_t i = 0; i < count; ++i) {
        const int v = samples[i];
        if (blockFill_ == 0)
            blockMin_ = blockMax_ = v;
        blockMin_ = std::min(blockMin_, v);
        blockMax_ = std::max(blockMax_, v);
        ++segmentSamples_;
        if (++blockFill_ == kEnvelopeBlock)
            FlushBlock();
        stepPeak_ = std::max(stepPeak_, std::abs(v));
        if (++stepFill_ == kLevelStep) {
            levels_.emplace_back(segmentStart_ + static_cast<double>(segmentSamples_) / kRate,
                                 static_cast<unsigned>(std::max(stepPeak_, previousStepPeak_)));
            previousStepPeak_ = stepPeak_;
            stepPeak_ = 0;
            stepFill_ = 0;
        }
    }
}
