#include "EngineRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace voe {

namespace {
// Never destroyed: engines may outlive static destruction (a host that
// exits with engines alive) and their media threads still run then.
std::mutex& Mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
std::vector<VoiceEngineImpl*>& Engines() {
    static std::vector<VoiceEngineImpl*>* engines = new std::vector<VoiceEngineImpl*>;
    return *engines;
}
}  // namespace

namespace EngineRegistry {

void Add(VoiceEngineImpl* engine) {
    std::lock_guard<std::mutex> lock(Mutex());
    Engines().push_back(engine);
}

void Remove(VoiceEngineImpl* engine) {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<VoiceEngineImpl*>& e = Engines();
    e.erase(std::remove(e.begin(), e.end(), engine), e.end());
}

bool WithNewest(const std::function<void(VoiceEngineImpl&)>& f) {
    std::lock_guard<std::mutex> lock(Mutex());
    if (Engines().empty()) return false;
    f(*Engines().back());
    return true;
}

}  // namespace EngineRegistry

}  // namespace voe
