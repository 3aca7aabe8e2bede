// One channel of the engine: its send stream (30 ms frames of the captured
// audio, encoded and packetised into RTP) and its receive stream (jitter
// buffer, decoding, concealment, comfort noise, 10 ms playout blocks).
// Every member is used under the engine's state lock, except captureBlock,
// which only the media thread touches.
#ifndef VOICE_ENGINE_CHANNEL_H
#define VOICE_ENGINE_CHANNEL_H

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "device/AudioDevice.h"
#include "FrameDecoder.h"
#include "FrameEncoder.h"
#include "jitter/JitterBuffer.h"
#include "jitter/SourceValidator.h"
#include "RtpHeader.h"
#include "SpeechLevel.h"
#include "webrtc/common_types.h"
#include "webrtc/voe_host.h"

namespace voe {

// An RTP packet on its way to a transport.
struct OutgoingPacket {
    webrtc::Transport* transport = nullptr;
    int channel = 0;
    int length = 0;
    uint8_t data[kRtpHeaderLength + kMaxPayload];
};

class Channel {
public:
    Channel(int id, uint32_t randomSeed);

    int Id() const { return id_; }

    // Send side.
    bool SetSendCodec(const webrtc::CodecInst& codec);
    const webrtc::CodecInst& SendCodec() const { return sendCodec_; }
    void SetVad(bool enable, webrtc::VadModes mode, bool disableDtx);
    void GetVad(bool& enabled, webrtc::VadModes& mode, bool& disabledDtx) const;
    void StartSend();
    void StopSend();
    bool Sending() const { return sending_; }
    // Whether its silence frames depend on voice activity decisions.
    bool WantsVoiceDetection() const { return sending_ && vad_ && !dtxDisabled_; }
    // Adds one 10 ms block (after the channel's recording processor); at
    // the end of a 30 ms frame appends its packet to out when a transport
    // is registered.
    void AddCaptureBlock(const int16_t block[kBlockSamples], bool voiceActive,
                         std::vector<OutgoingPacket>& out);
    // Blocks (ticks) until the frame that completes the next packet of two
    // frames is sent. The library pairs the frames sent since StartSend,
    // first with second, third with fourth, except that after a pair of
    // level 0 (two silence descriptors, or frames of near-digital silence)
    // it drops silence descriptors unseen until a frame that is not one,
    // which then opens a new pair. The channel follows the same rule, so
    // that after a pause the real-time clock still wakes where a packet is
    // complete, not a frame before it (that packet would wait a whole wake).
    int BlocksToPacket() const;
    // Blocks (ticks) until the frame in progress is complete (1..3).
    int BlocksToFrame() const { return (kFrameSamples - frameFill_) / kBlockSamples; }

    webrtc::Transport* transport = nullptr;
    webrtc::VoEMediaProcess* recordingProcess = nullptr;
    int16_t captureBlock[kBlockSamples];

    // Receive side.
    // Takes one received RTP packet that arrived at arrivalMs (engine
    // clock); false when it was discarded. hold: keep it from the jitter
    // buffer until playout reaches its arrival (see PlayoutTime; the
    // real-time clock); otherwise it goes in at once.
    bool ReceivePacket(const uint8_t* data, size_t length, int64_t arrivalMs, bool hold);
    void StartPlayout();
    void StopPlayout() { playing_ = false; }
    bool Playing() const { return playing_; }
    // Received packets reach the jitter buffer only once playout has come
    // to the moment they arrived: a block that needs a frame takes the
    // packets that arrived before arrivedBeforeMs (engine clock). On the
    // real-time clock that is the due time of the tick that ends the
    // block's 30 ms frame, the moment a wake per frame runs it, whichever
    // wake runs it; so playout depends on when packets came, not on where
    // the wakes fell. kAllArrived: every packet received so far (the fast
    // clock). The buffer decides as of nowMs, that same due time (plus the
    // samples into the block where its audio starts); startMs is when the
    // audio starts on its own timeline (the block's own tick, plus those
    // samples). The two differ by where the frame starts on the 30 ms grid
    // of the wakes, which a frame played shorter or longer moves.
    static constexpr int64_t kAllArrived = std::numeric_limits<int64_t>::max();
    struct PlayoutTime {
        int64_t nowMs;
        int64_t arrivedBeforeMs;
        int64_t startMs;
    };
    // Decodes the next `blocks` 10 ms blocks (at most kMaxBlocksAhead) at
    // once, for the ticks of one wake, block i at times[i], so that the
    // decoder's state is touched in one burst.
    static constexpr int kMaxBlocksAhead = 6;
    void DecodeAhead(int blocks, const PlayoutTime times[]);
    // One 10 ms block of the channel's decoded audio (decoded ahead, or now
    // when nothing is).
    void PlayoutBlock(int16_t block[kBlockSamples], const PlayoutTime& time);
    unsigned int OutputLevel() const { return outputLevel_.Level(); }
    webrtc::VoEChannelStats Stats() const;

private:
    void FillPlayout(const PlayoutTime& time);
    // Holds a packet of the validated stream until playout reaches its
    // arrival (see PlayoutTime), or puts it into the buffer at once.
    void QueuePacket(const RtpHeader& header, const uint8_t* data, int64_t arrivalMs, bool hold);
    // Puts the held packets that arrived before arrivedBeforeMs into the
    // jitter buffer, in the order they came.
    void ReleasePackets(int64_t arrivalBeforeMs);
    // Puts a packet into the jitter buffer, made anew for its clock rate
    // when that changed.
    void BufferPacket(const RtpHeader& header, const uint8_t* payload, int64_t arrivalMs);
    void DecodeBlock(int16_t block[kBlockSamples], const PlayoutTime& time);
    // Whether decoded audio is below kQuietRms.
    static bool IsQuiet(const int16_t* pcm, int n);
    // Plays the n decoded samples as the buffer asks (shorter, longer or as
    // they are); returns their new length.
    int Stretch(media::JitterBuffer::Stretch how, int n);
    void SendFrame(bool silent, std::vector<OutgoingPacket>& out);

    const int id_;
    // Send.
    webrtc::CodecInst sendCodec_;
    std::unique_ptr<FrameEncoder> encoder_;
    bool sending_ = false;
    bool vad_ = false;
    webrtc::VadModes vadMode_ = webrtc::kVadConventional;
    bool dtxDisabled_ = false;
    uint32_t ssrc_;
    uint16_t sequenceNumber_;
    uint32_t timestamp_;
    bool talkspurt_ = false;  // the last frame sent was speech
    int16_t frame_[kFrameSamples];
    int frameFill_ = 0;
    // The library's pairing as this channel follows it (see BlocksToPacket).
    bool pairOpen_ = false;         // a first frame is held for the next one
    bool pairFirstSilent_ = false;  // and its level is 0
    bool pairSilent_ = false;       // the last pair's level was 0
    void FollowPairing(bool sid, const int16_t* samples);
    bool frameActive_ = false;
    bool previousFrameActive_ = false;
    // Receive.
    // Jitter buffer on the RTP clock of the stream's payload type; made
    // anew when a packet of another clock rate comes.
    std::unique_ptr<media::JitterBuffer> buffer_;
    int bufferClock_ = 0;
    media::JitterBuffer::Frame receivedFrame_;
    // Received, not yet in the buffer: at most a wake's packets, in arrival
    // order; when full, the oldest goes into the buffer at once.
    struct Arrival {
        RtpHeader header;  // payloadOffset 0: the payload is in `payload`
        int64_t arrivalMs;
        uint8_t payload[media::JitterBuffer::kMaxPayload];
    };
    static constexpr int kMaxArrivals = 12;
    Arrival arrivals_[kMaxArrivals];
    int arrivalCount_ = 0;
    media::SourceValidator source_;
    unsigned int packetsDiscarded_ = 0;
    unsigned int packetsReceived_ = 0;
    unsigned int framesDecoded_ = 0;
    unsigned int framesConcealed_ = 0;
    unsigned int framesComfortNoise_ = 0;
    // Frames concealed since the last frame played: a pause of the sender
    // (its silence descriptors never reach us through the library) looks
    // like loss until the next talk spurt's first packet says otherwise.
    unsigned int gapConcealed_ = 0;
    // Frames that may still be concealed after the buffer stopped in the
    // middle of speech, before comfort noise takes over.
    static constexpr int kMaxStallConcealed = 4;
    // After a delay spike's queue lets go, a talkspurt plays on as it is
    // for up to this long, waiting for a pause to shed the delay in (an
    // 800 ms spike's queue is then shed within 3 s of the spike's end);
    // then the stale frames are dropped at once.
    static constexpr int kShedWaitMs = 2000;
    // A decoded frame below this RMS (-60 dBFS) is a pause in speech.
    static constexpr int kQuietRms = 33;
    // Quiet frames dropped per playout frame at most.
    static constexpr int kMaxQuietSkipped = 8;
    // Quiet frames in a row played before the next ones may be dropped
    // (90 ms: a pause, not a gap between words).
    static constexpr int kQuietRunFrames = 3;
    int quietRun_ = 0;
    int speechConcealable_ = 0;
    // Figures of earlier buffers of this channel.
    unsigned int duplicateBase_ = 0;
    unsigned int lateBase_ = 0;
    unsigned int overflowBase_ = 0;
    std::unique_ptr<FrameDecoder> decoder_;
    bool playing_ = false;
    int16_t decoded_[kMaxDecodedSamples];
    int16_t ahead_[kMaxBlocksAhead][kBlockSamples];
    int aheadCount_ = 0;  // blocks decoded ahead
    int aheadPosition_ = 0;  // of them played
    int decodedLength_ = 0;
    int decodedPosition_ = 0;
    SpeechLevel outputLevel_;
};

}  // namespace voe

#endif  // VOICE_ENGINE_CHANNEL_H
