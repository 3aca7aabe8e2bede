// Fixed audio format of the engine's media path and the sizes that the
// library's packet paths rely on.
//
//   * Speech runs at 16000 Hz, mono, 16-bit, in 10 ms blocks of 160 samples
//     (capture, audio processing, playout).
//   * The wideband speech codec (payload type 103) works on 30 ms frames of
//     480 samples. Its RTP clock is 16000 Hz, so consecutive frames are 480
//     timestamp units apart; RFC 7587 would use a 48000 Hz clock for Opus,
//     the library's pair splitting assumes 480 units and so we use 16000.
//   * A payload type 103 frame is at most 128 bytes (a pair of two frames
//     must fit a packet) and a frame of exactly 13 bytes is a silence
//     descriptor, never speech.
//   * G.711 (payload types 0 and 8) and RFC 3389 comfort noise (13) run at
//     8000 Hz.
#ifndef VOE_MEDIA_MEDIA_FORMAT_H
#define VOE_MEDIA_MEDIA_FORMAT_H

namespace voe {
namespace media {

constexpr int kSampleRate = 16000;        // Hz, the engine's internal rate
constexpr int kBlockSamples = 160;        // one 10 ms block at kSampleRate
constexpr int kFrameSamples = 480;        // one 30 ms speech frame
constexpr int kBlocksPerFrame = kFrameSamples / kBlockSamples;
constexpr int kMaxFrameBytes = 128;       // largest payload type 103 frame
constexpr int kSidBytes = 13;             // silence descriptor frame length
constexpr int kNarrowbandRate = 8000;     // G.711 and RFC 3389 comfort noise
constexpr int kSpeechPayloadType = 103;
constexpr int kPcmuPayloadType = 0;
constexpr int kPcmaPayloadType = 8;
constexpr int kComfortNoisePayloadType = 13;
constexpr int kMinSpeechBitRate = 10000;  // bit/s, payload type 103
constexpr int kMaxSpeechBitRate = 32000;

// M_PI is not standard C++ (strict MinGW builds lack it).
constexpr double kPi = 3.14159265358979323846;

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_MEDIA_FORMAT_H
