// The voice-engine calls that recur in the contract tests, as the fake
// records them.
#ifndef TESTS_CONTRACT_EXPECTEDCALLS_H
#define TESTS_CONTRACT_EXPECTEDCALLS_H

#include <string>
#include <vector>

namespace contract {

using Calls = std::vector<std::string>;

inline Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Binding: a new voice engine and its eight sub-APIs, in this order.
inline Calls Binding() {
    return {"VoiceEngine::Create()",          "VoEBase::GetInterface()",     "VoEAudioProcessing::GetInterface()",
            "VoECodec::GetInterface()",       "VoEExternalMedia::GetInterface()", "VoEFile::GetInterface()",
            "VoEHardware::GetInterface()",    "VoENetwork::GetInterface()",  "VoEVolumeControl::GetInterface()"};
}

// Default codec selection with the fake's list (103 is entry 3).
inline Calls DefaultCodecReads() {
    return {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)",
            "VoECodec::GetCodec(2)",   "VoECodec::GetCodec(3)", "VoECodec::GetCodec(0)",
            "VoECodec::GetCodec(1)",   "VoECodec::GetCodec(2)", "VoECodec::GetCodec(3)"};
}

// Teardown: every sub-API given back in binding order, then the engine.
inline Calls Release() {
    return {"VoEBase::Release()",     "VoEAudioProcessing::Release()", "VoECodec::Release()",
            "VoEExternalMedia::Release()", "VoEFile::Release()",       "VoEHardware::Release()",
            "VoENetwork::Release()",  "VoEVolumeControl::Release()",   "VoiceEngine::Delete(1)"};
}

}  // namespace contract

#endif  // TESTS_CONTRACT_EXPECTEDCALLS_H
