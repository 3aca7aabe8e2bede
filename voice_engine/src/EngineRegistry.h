// The engines that exist in the process, newest last, so that VoEHost can
// reach the most recently created one.
#ifndef VOICE_ENGINE_ENGINEREGISTRY_H
#define VOICE_ENGINE_ENGINEREGISTRY_H

#include <functional>

namespace voe {

class VoiceEngineImpl;

namespace EngineRegistry {
void Add(VoiceEngineImpl* engine);
void Remove(VoiceEngineImpl* engine);
// Runs f on the newest engine while it cannot be removed; false when there
// is none.
bool WithNewest(const std::function<void(VoiceEngineImpl&)>& f);
}  // namespace EngineRegistry

}  // namespace voe

#endif  // VOICE_ENGINE_ENGINEREGISTRY_H
