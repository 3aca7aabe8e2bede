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
    // id (names first); false with a message when none or several match.
    static bool Find(const std::vector<CDeviceEntry>& list, const std::string& choice, CDeviceEntry& found,
                     std::string& error);
};

#endif  // VOICECALL_CSOUNDDEVICES_H
