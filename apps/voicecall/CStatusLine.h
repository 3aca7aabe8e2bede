// What a person watching the call sees: on a terminal one line that is
// redrawn in place (optionally some lines above the cursor, so that two ends
// can share a terminal); elsewhere one plain line for each second of the
// call that a wake reached.
#ifndef VOICECALL_CSTATUSLINE_H
#define VOICECALL_CSTATUSLINE_H

#include <cstdint>
#include <string>

struct CStatusFigures {
    std::string name;
    unsigned sendLevel = 0;     // 0..3276, as SendVoicePacket delivers it
    unsigned receiveLevel = 0;  // GetSpeechLevel of the output side
    unsigned receiveScale = 1;  // full bar for the receive level
    uint64_t sentPackets = 0;
    uint64_t receivedPackets = 0;
    double sendKbps = 0.0;      // on the wire, over the last second
    double receiveKbps = 0.0;
    double elapsed = 0.0;
    double total = 0.0;         // 0: no end set
    double peerSilentSeconds = 0.0;  // shown when above 0
    long long dropouts = -1;    // sound-device dropouts so far; -1: no sound device
    std::string devices;        // the sound devices in use, if any; last
};

class CStatusLine {
public:
    static constexpr unsigned kSendLevelMax = 3276;

    CStatusLine(bool terminal, int rowsAbove);

    // The line without any terminal control.
    static std::string Format(const CStatusFigures& f);
    // A bar of width cells for value out of full.
    static std::string Bar(unsigned value, unsigned full, int width);

    // Shows the figures: redraws on a terminal, or prints a plain line
    // when the call has entered a new second since the last one (or always,
    // with last: the line after the call with its final counts).
    void Show(const CStatusFigures& f, bool last = false);
    // Leaves the live line in place before other output follows.
    void Finish();

    bool Terminal() const { return terminal_; }

private:
    bool terminal_;
    int rowsAbove_;
    long long lastSecond_ = -1;
    bool drawn_ = false;
};

#endif  // VOICECALL_CSTATUSLINE_H
