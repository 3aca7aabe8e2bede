#include "CFaultSimulator.h"

CFaultSimulator::CFaultSimulator(const CFaultSettings& settings, uint64_t seed)
    : settings_(settings), random_(seed)
{
}

bool CFaultSimulator::Immediate() const
{
    return settings_.delayMs == 0 && settings_.jitterMs == 0 && settings_.reorderPercent <= 0.0;
}

CFaultSimulator::Decision CFaultSimulator::Next()
{
    // Every draw is taken whatever the settings, so that one seed gives the
    // same loss pattern with and without delay.
    std::uniform_real_distribution<double> percent(0.0, 100.0);
    const double lossDraw = percent(random_);
    const double reorderDraw = percent(random_);
    std::uniform_int_distribution<int> jitter(0, settings_.jitterMs);
    const int jitterDraw = jitter(random_);

    Decision d;
    d.drop = lossDraw < settings_.lossPercent;
    d.reordered = reorderDraw < settings_.reorderPercent;
    d.holdMs = settings_.delayMs + jitterDraw + (d.reordered ? kReorderHoldMs : 0);
    return d;
}
