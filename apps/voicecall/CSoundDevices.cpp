#include "CSoundDevices.h"

#include <cctype>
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
        const std::vector<CDeviceEntry> list = List(recording == 1);
        for (const CDeviceEntry& d : list)
            out += "  " + std::to_string(d.index) + "  " + d.name + "  [" + d.id + "]\n";
        if (recording == 0 && !HasSoundSystem(list))
            out += NoSoundSystemText() + ": only the engine's silence and null speaker are there\n";
    }
    return out;
}

bool CSoundDevices::HasSoundSystem(const std::vector<CDeviceEntry>& list)
{
    for (const CDeviceEntry& d : list)
        if (d.id == "default")
            return true;
    return false;
}

std::string CSoundDevices::NoSoundSystemText()
{
#if defined(_WIN32)
    return "no sound system (Windows audio lists no devices)";
#else
    const char* server = std::getenv("PULSE_SERVER");
    if (server != nullptr && *server != '\0')
        return std::string("no sound server (PULSE_SERVER=") + server + ", the server is not running there)";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string where = runtime != nullptr && *runtime != '\0'
                                  ? "PULSE_SERVER unset, none at " + std::string(runtime) + "/pulse/native"
                                  : "PULSE_SERVER and XDG_RUNTIME_DIR unset";
    return "no sound server (" + where + ": is PulseAudio or PipeWire running for this user?)";
#endif
}

bool CSoundDevices::LooksLikeFile(const std::string& choice)
{
    if (choice.find('/') != std::string::npos || choice.find('\\') != std::string::npos)
        return true;
    const size_t dot = choice.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ending = choice.substr(dot + 1);
    for (char& c : ending)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* audio : {"wav", "wave", "flac", "ogg", "oga", "opus", "mp3", "aif", "aiff", "au", "raw"})
        if (ending == audio)
            return true;
    return false;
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
    if (hits.empty()) {
        error = "no device named " + choice + "; these are:";
        for (size_t i = 0; i < list.size(); ++i)
            error += (i == 0 ? " " : ", ") + std::to_string(list[i].index) + " " + list[i].name;
        if (list.empty())
            error += " none";
        return false;
    }
    error = choice + " matches " + (hits.size() == 2 ? std::string("two") : std::to_string(hits.size())) +
            " devices: ";
    for (size_t i = 0; i < hits.size(); ++i)
        error += (i == 0 ? "" : ", ") + hits[i]->name + " [" + hits[i]->id + "]";
    error += "; use the id";
    return false;
}
