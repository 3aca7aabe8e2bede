// WAV files as devices: a microphone that plays a file once or looped
// (converted to 16 kHz mono where the build can), and a speaker that
// records the playout into a 16 kHz mono 16-bit file.
#ifndef VOICE_ENGINE_WAVDEVICES_H
#define VOICE_ENGINE_WAVDEVICES_H

#include <memory>
#include <string>

#include "AudioDevice.h"

namespace voe {

// Whether path is a WAV file the microphone can play; when not, why (the
// reader's or libsndfile's reason) goes to *why.
bool WavFileReadable(const std::string& path, std::string* why = nullptr);
// A device that reports itself unusable when the file cannot be opened.
std::unique_ptr<RecordingDevice> OpenWavMicrophone(const std::string& path, bool loop);
std::unique_ptr<PlayoutDevice> OpenWavSpeaker(const std::string& path);

}  // namespace voe

#endif  // VOICE_ENGINE_WAVDEVICES_H
