// The outgoing packet path: every RTP packet that the voice engine sends on
// a channel we are the external transport of arrives here, on the voice
// engine's send thread. Only payload type 103 of the main channel with the
// send gate open goes on, with the local SSRC and the speech level of the
// microphone audio captured since the previous packet.
//
// In frame-pairing mode two consecutive packets travel as one:
//
//   bytes 0-11   RTP header (the first frame's; when the first measured
//                level 0, the second's, one frame back unless the first is
//                a SID frame), X set, SSRC = localSSRC
//   bytes 12-15  pair extension word: first-frame length, pair level
//   bytes 16-    first frame's payload, then the second frame's
//
// and the application is handed half the pair level. A SID frame (payload
// of sidLength bytes) has level 0; after a pair of level 0, SID frames are
// dropped unseen until the next packet that is not one.
//
// The engine lock is held for each packet, the application's callback
// included, so StopSend and SetLocalSSRC never fall into the middle of one.
#include <string.h>

#include "engine/CKovoWebRtcEngine.h"
#include "engine/CKovoWebRtc_media_process.h"
#include "rtp/CRTPPacket.h"

namespace {

const int kPairedPayloadType = 103;
const int kHeaderLength = CRTPPacket::kFixedHeaderLength;

// Level of the packet in hand: 0 for a SID frame, else the stored audio's.
// Either way the store starts over.
uint16_t MeasurePacket(bool sid)
{
    if (sid) {
        sharedTap->ResetFrames();
        return 0;
    }
    return sharedTap->MeasureAndReset();
}

}  // namespace

int CKovoWebRtcEngine::SendPacket(int channel, const void* data, int length)
{
    CCriticalSectionScope guard(lock);
    // Shorter than the fixed header: not a packet the path can carry.
    if (data == nullptr || length < kHeaderLength) {
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if ((bytes[1] & 0x7F) != kPairedPayloadType) {
        return 0;  // the tap's frames stay for the next packet
    }
    CKovoWebRtc_media_process* tap = sharedTap;
    if (sendBlocked.load() != 0 || channel != mainChannel.load() || tap == nullptr) {
        if (tap != nullptr) {
            tap->ResetFrames();
        }
        return 0;
    }
    // Before Init there is neither a transport nor a pairing buffer.
    if (transport == nullptr || (framePairing.load() != 0 && !pairBuffer)) {
        tap->ResetFrames();
        return 0;
    }
    if (framePairing.load() == 0) {
        DeliverSingle(bytes, length);
    } else {
        PairFrame(bytes, length);
    }
    return 0;
}

int CKovoWebRtcEngine::SendRTCPPacket(int, const void*, int)
{
    return 0;  // RTCP never reaches the application
}

void CKovoWebRtcEngine::DeliverSingle(const uint8_t* data, int length)
{
    pairLevel = MeasurePacket(length - kHeaderLength == sidLength.load());
    CRTPPacket packet(data, length);
    packet.SetSSRC(localSSRC.load());
    transport->SendVoicePacket(mainChannel.load(), packet.GetPacket(), packet.GetPacketLength(),
                               pairLevel);
    pairLevel = 0;
}

void CKovoWebRtcEngine::PairFrame(const uint8_t* data, int length)
{
    const int payloadLength = length - kHeaderLength;
    const bool sid = payloadLength == sidLength.load();
    if (pairSilent != 0 && sid) {
        return;  // dropped unseen; the stored audio stays
    }
    pairSilent = 0;

    if (pairCount == 0) {
        if (length > kPairBufferSize) {
            // Cannot be held: dropped with the audio it carried, nothing held.
            MeasurePacket(sid);
            return;
        }
        pairCount = 1;
        pairLevel = MeasurePacket(sid);
        pairFirstLength = static_cast<uint16_t>(payloadLength);
        memcpy(pairBuffer.get(), data, static_cast<size_t>(length));
        return;
    }

    if (kHeaderLength + pairFirstLength + payloadLength > kPairBufferSize) {
        // The pair would not fit: both frames are lost, none is left held.
        MeasurePacket(sid);
        ResetPairing();
        return;
    }
    // The first frame was silent: the pair goes out under this header,
    // moved back by one frame unless the first frame is a silence
    // descriptor (see below).
    const bool silentFirst = pairLevel == 0;
    const bool placeBack = silentFirst && pairFirstLength != sidLength.load();
    const bool firstMarker = (pairBuffer[1] & 0x80) != 0;
    if (silentFirst) {
        memcpy(pairBuffer.get(), data, kHeaderLength);
    }
    pairLevel = static_cast<uint16_t>(pairLevel + MeasurePacket(sid));
    memcpy(pairBuffer.get() + kHeaderLength + pairFirstLength, data + kHeaderLength,
           static_cast<size_t>(payloadLength));
    pairCount = 0;
    if (pairLevel == 0) {
        pairSilent = 1;
    }
    if (sendBlocked.load() != 0) {
        // The gate closed while the pair was being built (SetSendBlocked
        // does not take the lock).
        pairLevel = 0;
        return;
    }

    CRTPPacket packet(pairBuffer.get(), pairFirstLength + length);
    packet.SetSSRC(localSSRC.load());
    if (placeBack) {
        // The receiver splits a pair mechanically: the first frame at the
        // header's sequence number and timestamp, the second one frame
        // later. Under the second frame's own numbers that put the silent
        // frame where the speech belongs, the speech a frame late, and the
        // next pair's first frame on top of it: a frame concealed and a
        // frame of speech dropped at every pause's end of a loss-free call.
        // One frame back, the second frame lands at its own place. A talk
        // spurt that opens with the quiet first frame keeps its marker
        // (RFC 3551), which the receiver needs to tell a pause from loss.
        // A silence descriptor as first frame is not delivered on receive,
        // and the second frame then goes on under the header's numbers as
        // they are.
        packet.SetSequenceNumber(static_cast<uint16_t>(packet.GetSequenceNumber() - 1));
        packet.SetTimestamp(packet.GetTimestamp() - kFrameTimestampStep);
        if (firstMarker) {
            packet.SetMarker(true);
        }
    }
    packet.InsertExtensionWord((static_cast<uint32_t>(pairFirstLength) << 16) | pairLevel);
    transport->SendVoicePacket(mainChannel.load(), packet.GetPacket(), packet.GetPacketLength(),
                               static_cast<unsigned short>(pairLevel / 2));
    memset(pairBuffer.get(), 0, kPairBufferSize);
    pairFirstLength = 0;
    pairLevel = 0;
}

void CKovoWebRtcEngine::ResetPairing()
{
    pairCount = 0;
    pairFirstLength = 0;
    pairLevel = 0;
    pairSilent = 0;
}
