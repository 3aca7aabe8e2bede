// The jitter buffer of a channel: received frames, held in timestamp order
// until their playout time.
//
// The playout position is an RTP timestamp that advances by one frame for
// every frame played, lost or filled with comfort noise, so the buffer
// follows the sender's clock through loss and through silence in which no
// frames came (silence descriptors that the library does not deliver, or a
// sender that sends nothing). A packet is
//   - a duplicate when its sequence number is held or was played recently;
//   - late when its timestamp is before the playout position;
//   - the start of a new stream (the buffer is reset to it) when its SSRC or
//     RTP clock rate differs, or its timestamp is more than 2 s away.
// The buffer waits until it holds its target delay before it plays. The
// target follows the interarrival jitter (RFC 3550 6.4.1): three times the
// jitter plus 15 ms, in whole frames, from 1 to 10 frames; it grows at once
// (and by one frame for each late packet) and shrinks by at most one frame
// a second, dropping one held frame when the buffer holds two frames more
// than the target. It holds at most kMaxFrames frames; a packet that finds
// it full replaces nothing and is dropped.
#ifndef VOICE_ENGINE_RECEIVEBUFFER_H
#define VOICE_ENGINE_RECEIVEBUFFER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace voe {

class ReceiveBuffer {
public:
    static constexpr int kMaxFrames = 64;
    static constexpr int kMaxPayload = 1500;

    enum InsertResult { kInserted, kDuplicate, kLate, kFull };
    // What the next playout slot holds.
    enum SlotKind {
        kIdle,    // nothing received yet, or filling up to the target delay
        kFrame,   // a received frame
        kMissing  // no frame for this slot: lost, late or never sent
    };

    struct Frame {
        int payloadType = 0;
        uint16_t sequenceNumber = 0;
        uint32_t timestamp = 0;
        std::vector<uint8_t> payload;
    };

    // arrivalMs: the engine's clock. clockRate: of the payload type.
    InsertResult Insert(int payloadType, uint16_t sequenceNumber, uint32_t timestamp, uint32_t ssrc,
                        int clockRate, const uint8_t* payload, size_t length, int64_t arrivalMs);
    // The next 30 ms slot. With kFrame, frame holds it; the caller then
    // reports how many timestamp units it covered with FramePlayed.
    SlotKind Next(Frame& frame);
    void FramePlayed(uint32_t timestampUnits);
    void Reset();

    // Held audio from the playout position on, in ms.
    int BufferedMs() const;
    int TargetMs() const { return targetFrames_ * 30; }

private:
    uint32_t FrameUnits() const { return static_cast<uint32_t>(clockRate_ * 30 / 1000); }
    void Restart(uint32_t ssrc, int clockRate, uint32_t timestamp);
    void UpdateTarget(uint32_t timestamp, int64_t arrivalMs);
    bool RecentlyPlayed(uint16_t sequenceNumber) const;

    bool started_ = false;
    bool playing_ = false;
    uint32_t ssrc_ = 0;
    int clockRate_ = 16000;
    uint32_t playTimestamp_ = 0;
    std::deque<Frame> frames_;  // by timestamp
    std::deque<uint16_t> played_;
    // Jitter.
    bool haveArrival_ = false;
    int64_t lastArrivalMs_ = 0;
    uint32_t lastTimestamp_ = 0;
    double jitterMs_ = 0.0;
    int targetFrames_ = 2;
    int slotsSinceShrink_ = 0;
};

}  // namespace voe

#endif  // VOICE_ENGINE_RECEIVEBUFFER_H
