#include "CCallAnalysis.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "CCallData.h"
#include "CWavFile.h"

bool CCallAnalysis::Direction(const std::string& senderInfo, const std::string& receiverInfo,
                              CDirection& direction, std::string& error)
{
    CCallData::Info sender, receiver;
    if (!CCallData::ReadInfo(senderInfo, sender, error) || !CCallData::ReadInfo(receiverInfo, receiver, error))
        return false;
    if (sender["captured_wav"].empty() || receiver["played_wav"].empty()) {
        error = "the .info files name no captured or played audio";
        return false;
    }
    std::vector<int16_t> captured, played;
    int rate = 0;
    if (!CWavFile::Read(sender["captured_wav"], captured, rate, error) ||
        !CWavFile::Read(receiver["played_wav"], played, rate, error))
        return false;
    // Sample 0 of each file is where its end started; the difference of
    // the start times turns a delay into the offset between the files.
    const double senderStart = std::atof(sender["start_unix"].c_str());
    const double receiverStart = std::atof(receiver["start_unix"].c_str());
    const double startOffset = senderStart - receiverStart;
    if (sender["mic_loop"] == "1") {
        const double ahead = std::max(0.0, -(startOffset + kMinLagSeconds)) + 1.0;
        captured = CWavFile::Looped(captured, played.size() + static_cast<size_t>(16000 * ahead));
    }
    direction.from = sender["name"];
    direction.to = receiver["name"];
    direction.match = CSignalMatch::Compare(captured, played, startOffset + kMinLagSeconds,
                                            startOffset + kMaxLagSeconds);
    if (!direction.match.valid) {
        error = "the recordings are too short to compare";
        return false;
    }
    direction.mouthToEarSeconds = direction.match.lagSeconds - startOffset;
    return true;
}
