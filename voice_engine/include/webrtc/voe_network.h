#ifndef WEBRTC_VOE_NETWORK_H
#define WEBRTC_VOE_NETWORK_H

#include "webrtc/common_types.h"

namespace webrtc {

class VoiceEngine;

// Packets in and out of a channel.
class VoENetwork {
public:
    VOICE_ENGINE_API static VoENetwork* GetInterface(VoiceEngine* voiceEngine);
    virtual int Release() = 0;

    // From now on every RTP packet of the channel goes to
    // transport.SendPacket and every RTCP packet to SendRTCPPacket.
    virtual int RegisterExternalTransport(int channel, Transport& transport) = 0;
    virtual int DeRegisterExternalTransport(int channel) = 0;
    // One received RTP packet; the bytes are copied before it returns.
    virtual int ReceivedRTPPacket(int channel, const void* data, unsigned int length) = 0;
    virtual int ReceivedRTCPPacket(int channel, const void* data, unsigned int length) = 0;

protected:
    VoENetwork() {}
    virtual ~VoENetwork() {}
};

}  // namespace webrtc

#endif  // WEBRTC_VOE_NETWORK_H
