// How well a recording of what one end played out matches what the other
// end captured: both are cut into 20 ms frames every 10 ms, each frame into
// eight bands of its spectrum; the log energy of each band over time is
// compared. The offset that correlates the two best is the delay from the
// capture to the playout; the correlation at that offset, averaged over the
// bands, is the match (1: the same band energies, 0: unrelated).
//
// Band energies, not samples, because the codec keeps the spectral envelope
// of speech but not its waveform, and concealment and comfort noise replace
// samples without changing what a listener hears much.
#ifndef VOICECALL_CSIGNALMATCH_H
#define VOICECALL_CSIGNALMATCH_H

#include <cstdint>
#include <vector>

class CSignalMatch {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kHopSamples = 160;    // 10 ms
    static constexpr int kFrameSamples = 320;  // 20 ms
    static constexpr int kBands = 8;

    struct Result {
        bool valid = false;
        int lagFrames = 0;        // played[j] matches captured[j - lag]
        double lagSeconds = 0.0;
        double match = 0.0;       // mean over bands of the correlation
        int overlapFrames = 0;
    };

    // Log band energies, one row of kBands values per hop.
    static std::vector<std::vector<double>> BandEnergies(const std::vector<int16_t>& samples);

    // Searches lags from minLagSeconds to maxLagSeconds; frames where the
    // captured side is silent in every band and the played side nearly so
    // still count, since silence in the right places is part of a match.
    static Result Compare(const std::vector<int16_t>& captured, const std::vector<int16_t>& played,
                          double minLagSeconds, double maxLagSeconds);

    // Searches every lag at which the two overlap by at least
    // minOverlapSeconds: for recordings whose ends started at unknown times.
    static Result CompareWholeOverlap(const std::vector<int16_t>& captured, const std::vector<int16_t>& played,
                                      double minOverlapSeconds = 2.0);

    // A match below this is no evidence of an offset: the best of the lags
    // searched is then as good as chance (other speech scores about 0.4).
    static constexpr double kConvincingMatch = 0.6;
    static bool Convincing(const Result& r) { return r.valid && r.match >= kConvincingMatch; }

    // Correlation of the band energies at one fixed lag.
    static double MatchAtLag(const std::vector<std::vector<double>>& captured,
                             const std::vector<std::vector<double>>& played, int lagFrames,
                             int* overlapFrames = nullptr);
};

#endif  // VOICECALL_CSIGNALMATCH_H
