// A picture of a call drawn by gnuplot from the data files of its ends
// (CCallData): one column per end with its send and receive levels over
// time, the waveform it captured and, below it, that waveform as the other
// end played it out (a single end: its own playout).
#ifndef VOICECALL_CCALLPLOT_H
#define VOICECALL_CCALLPLOT_H

#include <string>
#include <vector>

struct CPlotEnd {
    std::string name;
    std::string prefix;  // of the data files
    double seconds = 0;  // length of the call; 0: as long as the data
};

class CCallPlot {
public:
    // The gnuplot script that draws pngPath.
    static std::string Script(const std::string& pngPath, const std::vector<CPlotEnd>& ends);
    // Writes the script beside the picture (pngPath + ".gp") and runs
    // gnuplot on it; false with a message when that fails.
    static bool Draw(const std::string& pngPath, const std::vector<CPlotEnd>& ends,
                     std::string& error);
};

#endif  // VOICECALL_CCALLPLOT_H
