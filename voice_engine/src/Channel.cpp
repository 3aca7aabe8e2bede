#include "Channel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>

#include "CodecList.h"
#include "jitter/TimeStretch.h"

namespace voe {

Channel::Channel(int id, uint32_t randomSeed) : id_(id), decoder_(FrameDecoder::Create()) {
    // RFC 3550 5.1: random initial sequence number, timestamp and SSRC.
    std::mt19937 random(randomSeed);
    ssrc_ = static_cast<uint32_t>(random());
    sequenceNumber_ = static_cast<uint16_t>(random());
    timestamp_ = static_cast<uint32_t>(random());
    std::memset(captureBlock, 0, sizeof captureBlock);
    std::memset(frame_, 0, sizeof frame_);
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
    pairOpen_ = pairFirstSilent_ = pairSilent_ = false;
    frameActive_ = false;
    previousFrameActive_ = false;
    talkspurt_ = false;
}

int Channel::BlocksToPacket() const {
    const int blocks = (kFrameSamples - frameFill_) / kBlockSamples;
    return pairOpen_ ? blocks : blocks + kFrameSamples / kBlockSamples;
}

void Channel::FollowPairing(bool sid, const int16_t* samples) {
    if (pairSilent_ && sid) return;  // dropped unseen
    pairSilent_ = false;
    // The library's level of a frame: sqrt(sum of squares) / 20, truncated;
    // 0 for a silence descriptor.
    bool silent = sid;
    if (!sid) {
        uint32_t sum = 0;
        for (int i = 0; i < kFrameSamples; ++i) sum += static_cast<uint32_t>(samples[i] * samples[i]);
        silent = sum < 400;
    }
    if (!pairOpen_) {
        pairOpen_ = true;
        pairFirstSilent_ = silent;
        return;
    }
    pairOpen_ = false;
    pairSilent_ = pairFirstSilent_ && silent;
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
    if (payloadType == kPayloadOpus) FollowPairing(length == kSidLength, frame_);
    WriteRtpHeader(header, packet.data);
    packet.transport = transport;
    packet.channel = id_;
    packet.length = kRtpHeaderLength + length;
    out.push_back(packet);
}

bool Channel::ReceivePacket(const uint8_t* data, size_t length, int64_t arrivalMs, bool hold) {
    RtpHeader header;
    if (!ParseRtpHeader(data, length, header) || header.payloadLength == 0 ||
        header.payloadLength > static_cast<size_t>(media::JitterBuffer::kMaxPayload) ||
        !decoder_->Decodable(header.payloadType)) {
        ++packetsDiscarded_;
        return false;
    }
    ++packetsReceived_;
    if (!playing_) return true;
    const int clock = CodecList::ClockRate(header.payloadType);
    const media::SourceValidator::Packet checked = {header.ssrc, header.sequenceNumber, header.timestamp, clock, arrivalMs};
    switch (source_.Check(checked, data, length)) {
    case media::SourceValidator::kAccept:
        QueuePacket(header, data, arrivalMs, hold);
        break;
    case media::SourceValidator::kHold:
        break;
    case media::SourceValidator::kAdopt:
        // A new stream: what the buffer held of the old one is over.
        if (buffer_) buffer_->Reset();
        arrivalCount_ = 0;
        for (const media::SourceValidator::Held& p : source_.TakeHeld()) {
            RtpHeader held;
            if (ParseRtpHeader(p.data.data(), p.data.size(), held)) QueuePacket(held, p.data.data(), p.arrivalMs, hold);
        }
        break;
    }
    return true;
}

void Channel::QueuePacket(const RtpHeader& header, const uint8_t* data, int64_t arrivalMs, bool hold) {
    if (header.payloadLength > static_cast<size_t>(media::JitterBuffer::kMaxPayload)) return;
    if (!hold) {
        BufferPacket(header, data + header.payloadOffset, arrivalMs);
        return;
    }
    if (arrivalCount_ == kMaxArrivals) {
        // More than a wake's worth came at once: the oldest counts as there.
        const Arrival& oldest = arrivals_[0];
        BufferPacket(oldest.header, oldest.payload, oldest.arrivalMs);
        std::memmove(&arrivals_[0], &arrivals_[1], sizeof(Arrival) * (kMaxArrivals - 1));
        --arrivalCount_;
    }
    Arrival& a = arrivals_[arrivalCount_++];
    a.header = header;
    a.header.payloadOffset = 0;
    a.arrivalMs = arrivalMs;
    std::memcpy(a.payload, data + header.payloadOffset, header.payloadLength);
}

void Channel::ReleasePackets(int64_t arrivedBeforeMs) {
    // An arrival this far ahead of playout cannot be (a wake runs at most
    // 60 ms of ticks, after they are due): the clock was set back after it
    // fell behind, so the packet is there.
    constexpr int64_t kAheadMs = 200;
    int kept = 0;
    for (int i = 0; i < arrivalCount_; ++i) {
        const Arrival& a = arrivals_[i];
        if (a.arrivalMs < arrivedBeforeMs || a.arrivalMs - arrivedBeforeMs > kAheadMs) {
            BufferPacket(a.header, a.payload, a.arrivalMs);
        } else {
            if (kept != i) std::memcpy(&arrivals_[kept], &a, offsetof(Arrival, payload) + a.header.payloadLength);
            ++kept;
        }
    }
    arrivalCount_ = kept;
}

void Channel::BufferPacket(const RtpHeader& header, const uint8_t* payload, int64_t arrivalMs) {
    const int clock = CodecList::ClockRate(header.payloadType);
    if (!buffer_ || clock != bufferClock_) {
        if (buffer_) {
            const media::JitterStats old = buffer_->Stats();
            duplicateBase_ += old.packetsDuplicate;
            lateBase_ += old.packetsLate;
            overflowBase_ += old.packetsOverflow;
        }
        buffer_.reset(new media::JitterBuffer(clock, clock * 30 / 1000));
        buffer_->SetShedWait(kShedWaitMs);
        bufferClock_ = clock;
    }
    const int payloadLength = static_cast<int>(header.payloadLength);
    const bool pcm = header.payloadType == kPayloadPcmu || header.payloadType == kPayloadPcma;
    buffer_->Put(header.sequenceNumber, header.timestamp, static_cast<uint8_t>(header.payloadType), header.marker,
                 payload, payloadLength, pcm ? payloadLength : 0,
                 decoder_->IsSilenceFrame(header.payloadType, payloadLength), arrivalMs);
}

void Channel::StartPlayout() {
    if (playing_) return;
    playing_ = true;
    if (buffer_) buffer_->Reset();
    source_.Reset();
    decodedLength_ = decodedPosition_ = 0;
    aheadCount_ = aheadPosition_ = 0;
    gapConcealed_ = 0;
    speechConcealable_ = 0;
    arrivalCount_ = 0;
    quietRun_ = 0;
}

void Channel::FillPlayout(const PlayoutTime& time) {
    decodedPosition_ = 0;
    decodedLength_ = kFrameSamples;
    ReleasePackets(time.arrivedBeforeMs);
    const int64_t nowMs = time.nowMs;
    if (!buffer_) {
        // Nothing received yet.
        std::memset(decoded_, 0, kFrameSamples * sizeof(int16_t));
        return;
    }
    const int leadMs = static_cast<int>(nowMs - time.startMs);
    int samples = kFrameSamples;
    // The buffer's next answer, and the samples it stands for.
    auto answer = [&]() {
        int units = 0;
        const media::JitterBuffer::Result r = buffer_->Get(nowMs, leadMs, &receivedFrame_, &units);
        samples = static_cast<int>(static_cast<int64_t>(units) * kSampleRate / bufferClock_);
        if (samples <= 0 || samples > kMaxDecodedSamples) samples = kFrameSamples;
        decodedLength_ = samples;
        return r;
    };
    media::JitterBuffer::Result result = answer();
    for (int skipped = 0; result == media::JitterBuffer::kFrame && !receivedFrame_.silence; ++skipped) {
        if (receivedFrame_.afterShed) {
            // Stale frames before this one were dropped (the queue of a
            // delay spike): 5 ms of concealment continue what played last,
            // and the decoder fades this frame in from that continuation,
            // as after a loss, instead of jumping. The 5 ms are not played.
            int16_t bridge[kSampleRate / 200];
            decoder_->Conceal(bridge, kSampleRate / 200);
        }
        const int n = decoder_->Decode(receivedFrame_.payloadType, receivedFrame_.payload, receivedFrame_.length, decoded_);
        if (n > 0) {
            ++framesDecoded_;
            quietRun_ = IsQuiet(decoded_, n) ? quietRun_ + 1 : 0;
            if (receivedFrame_.stale && skipped < kMaxQuietSkipped && quietRun_ > kQuietRunFrames) {
                // Playout runs behind its target and this frame is in a
                // pause of speech (a noise floor, not sent as silence):
                // dropped, as the buffer drops silence frames, so that the
                // delay comes down without touching the speech. Not the
                // first frames of a quiet run: a gap between two words
                // dropped would move the rest of the sentence.
                result = answer();
                continue;
            }
            if (receivedFrame_.marker) {
                // A talk spurt begins (RFC 3551: the marker bit): the frames
                // missing before it were a pause the sender did not send,
                // not frames lost on the way.
                framesConcealed_ -= gapConcealed_;
                framesComfortNoise_ += gapConcealed_;
            }
            gapConcealed_ = 0;
            speechConcealable_ = kMaxStallConcealed;
            decodedLength_ = Stretch(receivedFrame_.stretch, n);
            return;
        }
        break;
    }
    if (result == media::JitterBuffer::kFrame && receivedFrame_.silence) {
        gapConcealed_ = 0;  // the frames missing before a descriptor were lost
        speechConcealable_ = 0;
        decoder_->UpdateComfortNoise(receivedFrame_.payloadType, receivedFrame_.payload, receivedFrame_.length);
        decoder_->ComfortNoise(decoded_, samples);
        ++framesComfortNoise_;
        return;
    }
    if (result == media::JitterBuffer::kSilence) {
        // The buffer gave the stream up in the middle of speech (frames
        // lost or late beyond its waits): the codec's concealment goes on,
        // fading as it does, where comfort noise shaped by the last silence
        // (digital zero after a pause of level 0) would cut the speech off.
        const media::DecisionLogic::Operation op = buffer_->LastOperation();
        if (speechConcealable_ > 0 && (op == media::DecisionLogic::kStop || op == media::DecisionLogic::kIdle)) {
            --speechConcealable_;
            decoder_->Conceal(decoded_, samples);
            ++framesConcealed_;
            ++gapConcealed_;
            return;
        }
        speechConcealable_ = 0;
        decoder_->ComfortNoise(decoded_, samples);
        ++framesComfortNoise_;
        return;
    }
    // Lost, late, or not decodable. A lost frame whose successor is there
    // is rebuilt from it as far as the successor's FEC data reaches; the
    // buffer is not held back to wait for a successor.
    const media::PacketBuffer::Frame* next =
        result == media::JitterBuffer::kMissing ? buffer_->NextFrame() : nullptr;
    if (next != nullptr)
        decoder_->ConcealBefore(next->payloadType, next->payload, next->length, decoded_, samples);
    else
        decoder_->Conceal(decoded_, samples);
    ++framesConcealed_;
    ++gapConcealed_;
}

bool Channel::IsQuiet(const int16_t* pcm, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
    return n > 0 && sum < static_cast<double>(kQuietRms) * kQuietRms * n;
}

int Channel::Stretch(media::JitterBuffer::Stretch how, int n) {
    using media::TimeStretch;
    switch (how) {
    case media::JitterBuffer::kShorter:
        // The buffer is catching up: this frame plays about 10 ms shorter.
        return TimeStretch::Accelerate(decoded_, n);
    case media::JitterBuffer::kMuchShorter:
        // Far above its target (after a delay spike): about 17 ms shorter.
        return TimeStretch::Accelerate(decoded_, n, TimeStretch::kMinFastCut, TimeStretch::kMaxFastCut);
    case media::JitterBuffer::kLonger:
        // The buffer runs short of its target: about 10 ms longer.
        if (n + TimeStretch::kMaxCut > kMaxDecodedSamples) return n;
        return TimeStretch::PreemptiveExpand(decoded_, n);
    case media::JitterBuffer::kAsIs:
        break;
    }
    return n;
}

void Channel::DecodeAhead(int blocks, const PlayoutTime times[]) {
    aheadPosition_ = 0;
    aheadCount_ = std::min(std::max(blocks, 0), kMaxBlocksAhead);
    for (int i = 0; i < aheadCount_; ++i) DecodeBlock(ahead_[i], times[i]);
}

void Channel::PlayoutBlock(int16_t block[kBlockSamples], const PlayoutTime& time) {
    if (aheadPosition_ < aheadCount_)
        std::memcpy(block, ahead_[aheadPosition_++], kBlockSamples * sizeof(int16_t));
    else
        DecodeBlock(block, time);
    outputLevel_.Update(block, kBlockSamples);
}

void Channel::DecodeBlock(int16_t block[kBlockSamples], const PlayoutTime& time) {
    int filled = 0;
    while (filled < kBlockSamples) {
        if (decodedPosition_ >= decodedLength_) {
            // The next audio starts `filled` samples into the block.
            PlayoutTime at = time;
            at.nowMs += filled * 1000 / kSampleRate;
            at.startMs += filled * 1000 / kSampleRate;
            FillPlayout(at);
        }
        const int n = std::min(kBlockSamples - filled, decodedLength_ - decodedPosition_);
        std::memcpy(block + filled, decoded_ + decodedPosition_, n * sizeof(int16_t));
        filled += n;
        decodedPosition_ += n;
    }
}

webrtc::VoEChannelStats Channel::Stats() const {
    webrtc::VoEChannelStats s;
    std::memset(&s, 0, sizeof s);
    s.packetsReceived = packetsReceived_;
    s.packetsDiscarded = packetsDiscarded_ + overflowBase_;
    s.packetsDuplicate = duplicateBase_;
    s.packetsLate = lateBase_;
    if (buffer_) {
        const media::JitterStats j = buffer_->Stats();
        s.packetsDiscarded += j.packetsOverflow;
        s.packetsDuplicate += j.packetsDuplicate;
        s.packetsLate += j.packetsLate;
        s.jitterBufferMs = static_cast<unsigned int>(j.currentDelayMs);
    }
    s.framesDecoded = framesDecoded_;
    s.framesConcealed = framesConcealed_;
    s.framesComfortNoise = framesComfortNoise_;
    s.packetsSourceRefused = source_.Refused();
    s.streamLatched = source_.Latched() ? 1 : 0;
    s.streamSsrc = source_.Latched() ? source_.Ssrc() : 0;
    return s;
}

}  // namespace voe
