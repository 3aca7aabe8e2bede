#include "Channel.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "CodecList.h"

namespace voe {

Channel::Channel(int id, uint32_t randomSeed) : id_(id), decoder_(FrameDecoder::Create()) {
    // RFC 3550 5.1: random initial sequence number, timestamp and SSRC.
    std::mt19937 random(randomSeed);
    ssrc_ = static_cast<uint32_t>(random());
    sequenceNumber_ = static_cast<uint16_t>(random());
    timestamp_ = static_cast<uint32_t>(random());
    std::memset(captureBlock, 0, sizeof captureBlock);
    std::memset(frame_, 0, sizeof frame_);
    std::memset(&stats_, 0, sizeof stats_);
    std::memset(&sendCodec_, 0, sizeof sendCodec_);
    webrtc::CodecInst first;
    if (CodecList::Get(0, first)) SetSendCodec(first);
}

bool Channel::SetSendCodec(const webrtc::CodecInst& codec) {
    std::unique_ptr<FrameEncoder> encoder = FrameEncoder::Create(codec);
    if (!encoder) return false;
    encoder_ = std::move(encoder);
    sendCodec_ = codec;
    sendCodec_.plname[sizeof sendCodec_.plname - 1] = '\0';
    return true;
}

void Channel::SetVad(bool enable, webrtc::VadModes mode, bool disableDtx) {
    vad_ = enable;
    vadMode_ = mode;
    dtxDisabled_ = disableDtx;
}

void Channel::GetVad(bool& enabled, webrtc::VadModes& mode, bool& disabledDtx) const {
    enabled = vad_;
    mode = vadMode_;
    disabledDtx = dtxDisabled_;
}

void Channel::StartSend() {
    if (sending_) return;
    sending_ = true;
    frameFill_ = 0;
    frameActive_ = false;
    previousFrameActive_ = true;
    talkspurt_ = false;
}

void Channel::StopSend() { sending_ = false; }

void Channel::AddCaptureBlock(const int16_t block[kBlockSamples], bool voiceActive,
                              std::vector<OutgoingPacket>& out) {
    std::memcpy(frame_ + frameFill_, block, kBlockSamples * sizeof(int16_t));
    frameFill_ += kBlockSamples;
    frameActive_ = frameActive_ || voiceActive;
    if (frameFill_ < kFrameSamples) return;
    // One frame of hangover keeps the tail of a word out of the silence.
    const bool silent = vad_ && !frameActive_ && !previousFrameActive_;
    previousFrameActive_ = frameActive_;
    SendFrame(silent, out);
    frameFill_ = 0;
    frameActive_ = false;
}

void Channel::SendFrame(bool silent, std::vector<OutgoingPacket>& out) {
    if (!encoder_) return;
    OutgoingPacket packet;
    RtpHeader header;
    int length;
    int payloadType = encoder_->PayloadType();
    if (silent && !dtxDisabled_)
        length = encoder_->EncodeSilence(frame_, packet.data + kRtpHeaderLength, payloadType);
    else
        length = encoder_->EncodeSpeech(frame_, packet.data + kRtpHeaderLength);
    const uint32_t frameTimestamp = timestamp_;
    timestamp_ += static_cast<uint32_t>(encoder_->TimestampStep());
    if (length <= 0) return;
    const bool speech = !(silent && !dtxDisabled_) && payloadType != kPayloadCn;
    // RFC 3551 4.1: the marker bit opens a talkspurt.
    header.marker = speech && !talkspurt_;
    talkspurt_ = speech;
    header.payloadType = payloadType;
    header.sequenceNumber = sequenceNumber_++;
    header.timestamp = frameTimestamp;
    header.ssrc = ssrc_;
    if (transport == nullptr) return;
    WriteRtpHeader(header, packet.data);
    packet.transport = transport;
    packet.channel = id_;
    packet.length = kRtpHeaderLength + length;
    out.push_back(packet);
}

bool Channel::ReceivePacket(const uint8_t* data, size_t length, int64_t nowMs) {
    RtpHeader header;
    if (!ParseRtpHeader(data, length, header) || header.payloadLength == 0 ||
        header.payloadLength > static_cast<size_t>(ReceiveBuffer::kMaxPayload) ||
        !decoder_->Decodable(header.payloadType)) {
        ++stats_.packetsDiscarded;
        return false;
    }
    ++stats_.packetsReceived;
    if (!playing_) return true;
    switch (buffer_.Insert(header.payloadType, header.sequenceNumber, header.timestamp, header.ssrc,
                           CodecList::ClockRate(header.payloadType), data + header.payloadOffset,
                           header.payloadLength, nowMs)) {
    case ReceiveBuffer::kDuplicate: ++stats_.packetsDuplicate; break;
    case ReceiveBuffer::kLate: ++stats_.packetsLate; break;
    case ReceiveBuffer::kFull: ++stats_.packetsDiscarded; break;
    case ReceiveBuffer::kInserted: break;
    }
    return true;
}

void Channel::StartPlayout() {
    if (playing_) return;
    playing_ = true;
    buffer_.Reset();
    decodedLength_ = decodedPosition_ = 0;
    missingInRow_ = 0;
    inSilence_ = false;
}

void Channel::FillPlayout() {
    decodedPosition_ = 0;
    decodedLength_ = kFrameSamples;
    ReceiveBuffer::Frame frame;
    const ReceiveBuffer::SlotKind slot = buffer_.Next(frame);
    if (slot == ReceiveBuffer::kIdle) {
        std::memset(decoded_, 0, kFrameSamples * sizeof(int16_t));
        return;
    }
    if (slot == ReceiveBuffer::kFrame) {
        const int length = static_cast<int>(frame.payload.size());
        if (decoder_->IsSilenceFrame(frame.payloadType, length)) {
            decoder_->UpdateComfortNoise(frame.payloadType, frame.payload.data(), length);
            decoder_->ComfortNoise(decoded_, kFrameSamples);
            ++stats_.framesComfortNoise;
            inSilence_ = true;
            buffer_.FramePlayed(0);
            return;
        }
        const int n = decoder_->Decode(frame.payloadType, frame.payload.data(), length, decoded_);
        if (n > 0) {
            ++stats_.framesDecoded;
            decodedLength_ = n;
            missingInRow_ = 0;
            inSilence_ = false;
            buffer_.FramePlayed(static_cast<uint32_t>(
                static_cast<int64_t>(n) * CodecList::ClockRate(frame.payloadType) / kSampleRate));
            return;
        }
        buffer_.FramePlayed(0);  // not decodable: hide it like a lost frame
    }
    // No usable frame. A short gap in speech is concealed; a longer one, or
    // one in silence, is comfort noise (the sender may have sent nothing).
    ++missingInRow_;
    if (inSilence_ || missingInRow_ > 3) {
        inSilence_ = true;
        decoder_->ComfortNoise(decoded_, kFrameSamples);
        ++stats_.framesComfortNoise;
    } else {
        decoder_->Conceal(decoded_);
        ++stats_.framesConcealed;
    }
}

void Channel::PlayoutBlock(int16_t block[kBlockSamples]) {
    int filled = 0;
    while (filled < kBlockSamples) {
        if (decodedPosition_ >= decodedLength_) FillPlayout();
        const int n = std::min(kBlockSamples - filled, decodedLength_ - decodedPosition_);
        std::memcpy(block + filled, decoded_ + decodedPosition_, n * sizeof(int16_t));
        filled += n;
        decodedPosition_ += n;
    }
    outputLevel_.Update(block, kBlockSamples);
}

webrtc::VoEChannelStats Channel::Stats() const {
    webrtc::VoEChannelStats s = stats_;
    s.jitterBufferMs = static_cast<unsigned int>(buffer_.BufferedMs());
    return s;
}

}  // namespace voe
