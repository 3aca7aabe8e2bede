// The engine's devices as voicecall lists and picks them: --list-devices
// shows the indices an application would pass to SetAudioDevices with no
// device registered (with a sound server: 0 is the default, then each
// device); --mic / --speaker take "default", such an index, or a device's
// name or id.
#ifndef VOICECALL_CSOUNDDEVICES_H
#define VOICECALL_CSOUNDDEVICES_H

#include <string>
#include <vector>

struct CDeviceEntry {
    int index = -1;
    std::string name;
    std::string id;
};

class CSoundDevices {
public:
    // The engine's recording (or playout) devices as they are now.
    static std::vector<CDeviceEntry> List(bool recording);
    // The listing for --list-devices.
    static std::string Listing();
    // The device that choice names in list: "default", an index, or a name or
    // id (names first); false with a message when none matches ("no device
    // named X; these are: ...") or several do ("X matches two devices: ...;
    // use the id").
    static bool Find(const std::vector<CDeviceEntry>& list, const std::string& choice, CDeviceEntry& found,
                     std::string& error);
    // Whether the list holds the sound system's devices (its default is
    // there), not only the engine's stand-ins for none.
    static bool HasSoundSystem(const std::vector<CDeviceEntry>& list);
    // Why there is no sound system, as far as the environment tells:
    // "no sound server (PULSE_SERVER=..., ...)".
    static std::string NoSoundSystemText();
    // A --mic / --speaker value that is meant as a file, not a device: a
    // path (with a folder separator) or a name with an audio file's ending.
    static bool LooksLikeFile(const std::string& choice);
};

#endif  // VOICECALL_CSOUNDDEVICES_H
