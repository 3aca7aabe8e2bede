// The data files that one end of a call leaves behind for plotting and for
// the analysis of the call (all times in seconds since that end started
// sending):
//   PREFIX.txlevel.dat  "t level"     level of each packet sent (0..3276)
//   PREFIX.rxlevel.dat  "t level"     output speech level, polled
//   PREFIX.txwave.dat   "t min max"   envelope of the captured audio, per 10 ms
//   PREFIX.rxwave.dat   "t min max"   envelope of what was played out
//   PREFIX.info         "key value"   the call's figures, one per line
#ifndef VOICECALL_CCALLDATA_H
#define VOICECALL_CCALLDATA_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CCallData {
public:
    using Series = std::vector<std::pair<double, unsigned>>;
    using Info = std::map<std::string, std::string>;

    static bool WriteSeries(const std::string& path, const Series& series, std::string& error);
    // Envelope of 16 kHz audio whose first sample is at startSeconds.
    static bool WriteEnvelope(const std::string& path, const std::vector<int16_t>& samples,
                              double startSeconds, std::string& error);
    static bool WriteInfo(const std::string& path, const Info& info, std::string& error);
    static bool ReadInfo(const std::string& path, Info& info, std::string& error);
};

#endif  // VOICECALL_CCALLDATA_H
