#include "PcmConcealer.h"

#include <math.h>
#include <string.h>

namespace voe {
namespace media {

namespace {

constexpr int kRate = 16000;
constexpr int kFullSamples = PcmConcealer::kFullMs * kRate / 1000;
constexpr int kSilentSamples = PcmConcealer::kSilentMs * kRate / 1000;
constexpr int kWindow = 160;  // compared to find the period: the last 10 ms

}  // namespace

PcmConcealer::PcmConcealer() { Reset(); }

void PcmConcealer::Reset()
{
    memset(history_, 0, sizeof history_);
    historyLength_ = 0;
    concealing_ = false;
    period_ = 0;
    phase_ = 0;
    concealed_ = 0;
}

int PcmConcealer::FindPeriod() const
{
    // The lag at which the last kWindow samples correlate best with the
    // samples that lag before them (normalised).
    const int16_t* end = history_ + kHistory;
    double best = -2;
    int bestLag = kMinPeriod * 2;
    double e0 = 0;
    for (int i = 0; i < kWindow; ++i) e0 += double(end[-1 - i]) * end[-1 - i];
    for (int lag = kMinPeriod; lag <= kMaxPeriod && lag + kWindow <= historyLength_; ++lag) {
        double c = 0, e1 = 0;
        for (int i = 0; i < kWindow; ++i) {
            const double a = end[-1 - i], b = end[-1 - i - lag];
            c += a * b;
            e1 += b * b;
        }
        const double r = e0 > 0 && e1 > 0 ? c / sqrt(e0 * e1) : 0;
        if (r > best) best = r, bestLag = lag;
    }
    return bestLag;
}

int16_t PcmConcealer::Next()
{
    // The last period of the history over and over, starting where the
    // history ended (sample `end - period` follows `end - 1` in a periodic
    // signal).
    const int16_t v = history_[kHistory - period_ + phase_];
    if (++phase_ == period_) phase_ = 0;
    double gain = 1.0;
    if (concealed_ >= kSilentSamples)
        gain = 0.0;
    else if (concealed_ > kFullSamples)
        gain = 1.0 - double(concealed_ - kFullSamples) / (kSilentSamples - kFullSamples);
    ++concealed_;
    return static_cast<int16_t>(lrint(v * gain));
}

void PcmConcealer::Conceal(int16_t* out, int n)
{
    if (out == nullptr || n <= 0) return;
    if (!concealing_) {
        concealing_ = true;
        concealed_ = 0;
        phase_ = 0;
        period_ = historyLength_ >= kMinPeriod + kWindow ? FindPeriod() : 0;
    }
    if (period_ == 0) {
        memset(out, 0, sizeof(int16_t) * n);
        return;
    }
    for (int i = 0; i < n; ++i) out[i] = Next();
}

void PcmConcealer::Played(int16_t* pcm, int n)
{
    if (pcm == nullptr || n <= 0) return;
    if (concealing_) {
        concealing_ = false;
        if (period_ > 0) {
            const int join = n < kJoinSamples ? n : kJoinSamples;
            for (int i = 0; i < join; ++i) {
                const double w = double(i + 1) / (join + 1);
                pcm[i] = static_cast<int16_t>(lrint(Next() * (1.0 - w) + pcm[i] * w));
            }
        }
    }
    // Keep the last kHistory samples played.
    if (n >= kHistory) {
        memcpy(history_, pcm + n - kHistory, sizeof history_);
    } else {
        memmove(history_, history_ + n, sizeof(int16_t) * (kHistory - n));
        memcpy(history_ + kHistory - n, pcm, sizeof(int16_t) * n);
    }
    historyLength_ = historyLength_ + n > kHistory ? kHistory : historyLength_ + n;
}

}  // namespace media
}  // namespace voe
