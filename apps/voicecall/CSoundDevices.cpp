#include "CSoundDevices.h"

#include <cstdlib>

#include "webrtc/voice_engine.h"

std::vector<CDeviceEntry> CSoundDevices::List(bool recording)
{
    std::vector<CDeviceEntry> list;
    webrtc::VoiceEngine* engine = webrtc::VoiceEngine::Create();
    if (engine == nullptr)
        return list;
    webrtc::VoEHardware* hardware = webrtc::VoEHardware::GetInterface(engine);
    int count = 0;
    if (recording)
        hardware->GetNumOfRecordingDevices(count);
    else
        hardware->GetNumOfPlayoutDevices(count);
    for (int i = 0; i < count; ++i) {
        char name[128] = {}, guid[128] = {};
        const int rc = recording ? hardware->GetRecordingDeviceName(i, name, guid)
                                 : hardware->GetPlayoutDeviceName(i, name, guid);
        if (rc == 0)
            list.push_back({i, name, guid});
    }
    hardware->Release();
    webrtc::VoiceEngine::Delete(engine, true);
    return list;
}

std::string CSoundDevices::Listing()
{
    std::string out;
    for (int recording = 1; recording >= 0; --recording) {
        out += recording ? "microphones (--mic)\n" : "speakers (--speaker)\n";
        for (const CDeviceEntry& d : List(recording == 1))
            out += "  " + std::to_string(d.index) + "  " + d.name + "  [" + d.id + "]\n";
    }
    return out;
}

bool CSoundDevices::Find(const std::vector<CDeviceEntry>& list, const std::string& choice, CDeviceEntry& found,
                         std::string& error)
{
    char* end = nullptr;
    const long index = std::strtol(choice.c_str(), &end, 10);
    const bool numeric = !choice.empty() && *end == '\0';
    std::vector<const CDeviceEntry*> byName, byId;
    for (const CDeviceEntry& d : list) {
        if (numeric && d.index == index) {
            found = d;
            return true;
        }
        if (d.name == choice)
            byName.push_back(&d);
        if (d.id == choice)
            byId.push_back(&d);
    }
    const std::vector<const CDeviceEntry*>& hits = byName.empty() ? byId : byName;
    if (hits.size() == 1) {
        found = *hits[0];
        return true;
    }
    error = "no single sound device '" + choice + "'" + (hits.empty() ? "" : " (several have that name; give the id)") +
            "; --list-devices shows them";
    return false;
}
