#ifndef WEBRTC_VOE_HARDWARE_H
#define WEBRTC_VOE_HARDWARE_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

// Recording and playout devices, by index.
class VoEHardware {
public:
    VOICE_ENGINE_API static VoEHardware* GetInterface(VoiceEngine* voiceEngine);
    virtual int Release() = 0;

    virtual int GetNumOfRecordingDevices(int& devices) = 0;
    virtual int GetNumOfPlayoutDevices(int& devices) = 0;
    // name and guid have room for 128 bytes each.
    virtual int GetRecordingDeviceName(int index, char name[128], char guid[128]) = 0;
    virtual int GetPlayoutDeviceName(int index, char name[128], char guid[128]) = 0;
    // -1 for an index that names no device.
    virtual int SetRecordingDevice(int index, StereoChannel recordingChannel = kStereoBoth) = 0;
    virtual int SetPlayoutDevice(int index) = 0;
    // Whether the selected device can be used.
    virtual int GetRecordingDeviceStatus(bool& isAvailable) = 0;
    virtual int GetPlayoutDeviceStatus(bool& isAvailable) = 0;

protected:
    VoEHardware() {}
    virtual ~VoEHardware() {}
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_HARDWARE_H
