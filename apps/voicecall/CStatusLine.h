// What a person watching the call sees: on a terminal one line that is
// redrawn in place (optionally some lines above the cursor, so that two ends
// can share a terminal); elsewhere one plain line per second.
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
    double total = 0.0;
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
    // when a second has passed since the last one.
    void Show(const CStatusFigures& f);
    // Leaves the live line in place before other output follows.
    void Finish();

    bool Terminal() const { return terminal_; }

private:
    bool terminal_;
    int rowsAbove_;
    double lastPlain_ = -1.0;
    bool drawn_ = false;
};

#endif  // VOICECALL_CSTATUSLINE_H
