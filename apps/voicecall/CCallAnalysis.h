// Figures of a whole call from the data files of both ends (CCallData):
// for each direction, the delay from one end's microphone to the other
// end's playout and how well what was played matches what was captured.
#ifndef VOICECALL_CCALLANALYSIS_H
#define VOICECALL_CCALLANALYSIS_H

#include <string>

#include "CSignalMatch.h"

struct CDirection {
    std::string from;
    std::string to;
    CSignalMatch::Result match;  // lag counted between the two files
    double mouthToEarSeconds = 0.0;  // lag corrected by the ends' start times
};

class CCallAnalysis {
public:
    // Mouth-to-ear delays searched; the offsets between the files searched
    // are these shifted by the difference of the ends' start times, so an
    // end that started late is analysed as well as one that started first.
    static constexpr double kMinLagSeconds = -1.0;
    static constexpr double kMaxLagSeconds = 2.0;

    // Compares the audio that the end of senderInfo captured with what the
    // end of receiverInfo played out (paths of their .info files).
    static bool Direction(const std::string& senderInfo, const std::string& receiverInfo,
                          CDirection& direction, std::string& error);
};

#endif  // VOICECALL_CCALLANALYSIS_H
