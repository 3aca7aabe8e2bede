#include "CCallAnalysis.h"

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
    if (sender["mic_loop"] == "1")
        captured = CWavFile::Looped(captured, played.size() + 16000 * static_cast<size_t>(-kMinLagSeconds + 1));
    direction.from = sender["name"];
    direction.to = receiver["name"];
    direction.match = CSignalMatch::Compare(captured, played, kMinLagSeconds, kMaxLagSeconds);
    if (!direction.match.valid) {
        error = "the recordings are too short to compare";
        return false;
    }
    // Sample 0 of each file is where its end started; the difference of
    // the start times turns the offset between the files into a delay.
    const double senderStart = std::atof(sender["start_unix"].c_str());
    const double receiverStart = std::atof(receiver["start_unix"].c_str());
    direction.mouthToEarSeconds = receiverStart + direction.match.lagSeconds - senderStart;
    return true;
}
