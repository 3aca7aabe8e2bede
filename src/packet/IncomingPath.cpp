// The incoming packet path: the application hands us every RTP packet it
// received. With frame pairing on, a packet is accepted only as a pair
// built by the sending side's outgoing path:
//
//   bytes 0-11   RTP header with CSRC count 0 and X set,
//                payload type 13 (comfort noise) or the current codec's
//   bytes 12-13  first-frame length, 1..128
//   bytes 14-15  pair level (not used here)
//   bytes 16-    first frame, then the second frame (1..128 bytes)
//
// and is split into one RTP packet per frame: the received header with X
// cleared, the second frame with sequence number + 1 and timestamp + 480.
// A frame of exactly sidLength bytes (a silence descriptor) is not handed
// on. Runs on the application's thread without the engine lock.
#include <string.h>

#include "engine/CKovoWebRtcEngine.h"
#include "rtp/CRTPPacket.h"

namespace {

const int kComfortNoisePayloadType = 13;
const int kMaxFrameLength = 128;
const int kHeaderLength = CRTPPacket::kFixedHeaderLength;

}  // namespace

int CKovoWebRtcEngine::ReceivePacket(int channel, const void* data, int length)
{
    if (receiveBlocked.load() != 0) {
        return 0;  // whatever it is, it is not looked at
    }
    webrtc::VoENetwork* network = voeNetwork;
    if (data == nullptr || length < 0 || network == nullptr) {
        return RTV_ERR_FAILED;
    }
    if (framePairing.load() == 0) {
        network->ReceivedRTPPacket(channel, data, static_cast<unsigned int>(length));
        return 0;
    }

    const CRTPPacket received(data, length);
    // The sending side never builds a pair with CSRC entries, and a split
    // packet has room for the fixed header only.
    if (received.GetCSRCCount() != 0) {
        return RTV_ERR_FAILED;
    }
    const uint32_t word = received.GetExtensionWord();
    const int first = static_cast<uint16_t>(word >> 16);
    const int second = static_cast<uint16_t>(received.GetPayloadLength() - first);
    const int payloadType = received.GetPayloadType();
    // A packet shorter than its header has a negative payload length, which
    // wraps the second length far above 128.
    if (first == 0 || first > kMaxFrameLength || second == 0 || second > kMaxFrameLength ||
        (payloadType != kComfortNoisePayloadType && payloadType != codec.pltype)) {
        return RTV_ERR_FAILED;
    }

    const int sid = sidLength.load();
    const uint16_t sequenceNumber = received.GetSequenceNumber();
    const uint32_t timestamp = received.GetTimestamp();
    if (first == sid) {
        if (second != sid) {
            DeliverSplitFrame(channel, received, first, second, sequenceNumber, timestamp);
        }
        return 0;
    }
    DeliverSplitFrame(channel, received, 0, first, sequenceNumber, timestamp);
    if (second != sid) {
        DeliverSplitFrame(channel, received, first, second,
                          static_cast<uint16_t>(sequenceNumber + 1),
                          timestamp + kFrameTimestampStep);
    }
    return 0;
}

void CKovoWebRtcEngine::DeliverSplitFrame(int channel, const CRTPPacket& received, int offset,
                                          int length, uint16_t sequenceNumber, uint32_t timestamp)
{
    CRTPPacket split(length + kHeaderLength);
    memcpy(split.GetPacket(), received.GetPacket(), kHeaderLength);
    split.SetExtensionBit(false);
    split.SetPayloadLength(length);
    split.SetSequenceNumber(sequenceNumber);
    split.SetTimestamp(timestamp);
    memcpy(split.GetPayload(), received.GetPayload() + offset, static_cast<size_t>(length));
    voeNetwork->ReceivedRTPPacket(channel, split.GetPacket(),
                                  static_cast<unsigned int>(split.GetPacketLength()));
}
