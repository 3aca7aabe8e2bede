// Decides, for each datagram that leaves this end, whether the simulated
// network drops it and how long it holds it back. Seeded, so that a run can
// be repeated exactly.
#ifndef VOICECALL_CFAULTSIMULATOR_H
#define VOICECALL_CFAULTSIMULATOR_H

#include <cstdint>
#include <random>

struct CFaultSettings {
    double lossPercent = 0.0;
    int delayMs = 0;
    int jitterMs = 0;       // extra delay uniformly 0..jitterMs
    double reorderPercent = 0.0;
};

class CFaultSimulator {
public:
    // A reordered datagram is held back this much longer than its
    // neighbours: more than one pair interval (60 ms), so it arrives after
    // the datagram that follows it.
    static constexpr int kReorderHoldMs = 70;

    struct Decision {
        bool drop = false;
        int holdMs = 0;  // from now until it is sent
        bool reordered = false;
    };

    CFaultSimulator(const CFaultSettings& settings, uint64_t seed);

    // True when every datagram goes out at once (no delay of any kind).
    bool Immediate() const;
    Decision Next();

private:
    CFaultSettings settings_;
    std::mt19937_64 random_;
};

#endif  // VOICECALL_CFAULTSIMULATOR_H
