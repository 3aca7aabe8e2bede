// The media thread: one tick every 10 ms of the engine's clock.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "VoiceEngineImpl.h"

namespace voe {

namespace {
void ApplyVolume(int16_t* block, int count, unsigned int volume) {
    if (volume >= 255) return;
    for (int i = 0; i < count; ++i) block[i] = static_cast<int16_t>(block[i] * static_cast<int>(volume) / 255);
}
}  // namespace

void VoiceEngineImpl::Run(MediaClock* clock) {
    realTimeClock_ = clock->Mode() == webrtc::kClockRealTime;
    while (clock->WaitNextTick()) {
        if (clock->Mode() == webrtc::kClockRealTime) tickZeroNs_.store(clock->StartNs(), std::memory_order_relaxed);
        if (clock->Mode() == webrtc::kClockRealTime && clock->WakeTicks() > 0) wakes_.fetch_add(1);
        Tick(clock->WakeTicks());
        ticks_.fetch_add(1);
        clock->SetTicksToPacket(ticksToPacket_);
        clock->SetTicksPerWake(ticksPerWake_.load(std::memory_order_relaxed));
    }
}

void VoiceEngineImpl::ChooseTicksPerWakeLocked() {
    unsigned int ticks = hostTicksPerWake_;
    if (ticks == 0) {
        const bool soundCard = (recording_ && recording_->SoundCard()) || (playout_ && playout_->SoundCard());
        ticks = soundCard ? 3 : MediaClock::kMaxTicksPerWake;
    }
    ticksPerWake_.store(ticks, std::memory_order_relaxed);
}

int64_t VoiceEngineImpl::ArrivalMs() const {
    const int64_t tickZero = tickZeroNs_.load(std::memory_order_relaxed);
    if (tickZero == kNoTickZero) return static_cast<int64_t>(ticks_.load()) * 10;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    return (now - tickZero) / 1000000;
}

Channel::PlayoutTime VoiceEngineImpl::PlayoutTimeOf(uint64_t tick) const {
    if (!realTimeClock_) return {static_cast<int64_t>(tick) * 10, Channel::kAllArrived, static_cast<int64_t>(tick) * 10};
    // The tick that ends this tick's frame: where a wake per frame runs it.
    const unsigned int offset = static_cast<unsigned int>(tick - wakeFirstTick_);
    unsigned int end = wakeFrameEnd_;
    if (offset > end) end += 3 * ((offset - end + 2) / 3);
    end = std::min(end, wakeLength_ - 1);
    const int64_t dueMs = static_cast<int64_t>(wakeFirstTick_ + end) * 10;
    // The buffer decides as of the end of the frame, with what arrived by
    // then: asked at the tick's own time, it waited 20 ms longer for every
    // frame (mouth to ear on a clean link 93-99 ms instead of 41-74 ms in
    // the quality benchmark, with the same STOI there and under jitter).
    return {dueMs, dueMs, static_cast<int64_t>(tick) * 10};
}

void VoiceEngineImpl::Tick(unsigned int wakeTicks) {
    int16_t block[kBlockSamples];
    bool voice = false;
    const uint64_t tick = ticks_.load();
    if (wakeTicks > 0) {
        wakeFirstTick_ = tick;
        wakeLength_ = wakeTicks;
        wakeFrameEnd_ = std::min(std::max(ticksToFrame_, 1u), wakeTicks) - 1;
    }
    outgoing_.clear();
    tickChannels_.clear();
    {
        std::lock_guard<std::mutex> lock(state_);
        if (!initialized_) return;
        if (wakeTicks > 0) {
            // Sound devices size their FIFOs by the wake's burst.
            recording_->Wake(wakeTicks);
            playout_->Wake(wakeTicks);
        }
        recording_->Read(block);
        // A capture the device padded or cut moves the echo: the canceller
        // moves its reference with it.
        if (const int shift = recording_->TakeShift()) processor_.ShiftCapture(shift);
        ApplyVolume(block, kBlockSamples, micVolume_);
        bool wantVoiceDetection = false;
        for (auto& entry : channels_) wantVoiceDetection = wantVoiceDetection || entry.second->WantsVoiceDetection();
        processor_.SetVoiceDetection(wantVoiceDetection);
        voice = processor_.ProcessCapture(block);
        inputLevel_.Update(block, kBlockSamples);
        for (auto& entry : channels_) {
            Channel& ch = *entry.second;
            if (!ch.Sending()) continue;
            std::memcpy(ch.captureBlock, block, sizeof block);
            tickChannels_.push_back(entry.second);
        }
    }
    // Each sending channel's recording processor sees (and may change) the
    // block before it is encoded; called without the state lock.
    for (const std::shared_ptr<Channel>& ch : tickChannels_) {
        webrtc::VoEMediaProcess* process;
        {
            std::lock_guard<std::mutex> lock(state_);
            process = ch->recordingProcess;
        }
        if (process != nullptr)
            process->Process(ch->Id(), webrtc::kRecordingPerChannel, ch->captureBlock, kBlockSamples, kSampleRate,
                             false);
    }
    {
        std::lock_guard<std::mutex> lock(state_);
        if (!initialized_) return;
        ticksToPacket_ = MediaClock::kMaxTicksPerWake;
        ticksToFrame_ = 3;
        for (const std::shared_ptr<Channel>& ch : tickChannels_)
            if (ch->Sending()) ch->AddCaptureBlock(ch->captureBlock, voice, outgoing_);
        // The real-time clock wakes when the first sending channel's next
        // packet is complete.
        for (auto& entry : channels_)
            if (entry.second->Sending()) {
                ticksToPacket_ = static_cast<unsigned int>(entry.second->BlocksToPacket());
                ticksToFrame_ = static_cast<unsigned int>(entry.second->BlocksToFrame());
                break;
            }

        // Playout: the channels' blocks mixed, at the speaker volume.
        int mix[kBlockSamples] = {};
        int16_t channelBlock[kBlockSamples];
        Channel::PlayoutTime times[Channel::kMaxBlocksAhead];
        const unsigned int ahead = std::min<unsigned int>(wakeTicks, Channel::kMaxBlocksAhead);
        // A wake of one frame decodes as it goes.
        if (ahead > 3)
            for (unsigned int i = 0; i < ahead; ++i) times[i] = PlayoutTimeOf(tick + i);
        const Channel::PlayoutTime now = PlayoutTimeOf(tick);
        for (auto& entry : channels_) {
            Channel& ch = *entry.second;
            if (!ch.Playing()) continue;
            if (ahead > 3) ch.DecodeAhead(static_cast<int>(ahead), times);
            ch.PlayoutBlock(channelBlock, now);
            for (int i = 0; i < kBlockSamples; ++i) mix[i] += channelBlock[i];
        }
        for (int i = 0; i < kBlockSamples; ++i) {
            const int v = static_cast<int>(static_cast<long long>(mix[i]) * speakerVolume_ / 255);
            block[i] = static_cast<int16_t>(std::min(32767, std::max(-32768, v)));
        }
        playout_->Write(block);
        processor_.FeedPlayout(block);
        PlayoutShift shifts[4];
        for (int n; (n = playout_->TakeShifts(shifts, 4)) > 0;)
            for (int i = 0; i < n; ++i) processor_.ShiftPlayout(shifts[i].samples, static_cast<int>(shifts[i].behind));
    }
    for (const OutgoingPacket& p : outgoing_) p.transport->SendPacket(p.channel, p.data, p.length);
    tickChannels_.clear();
}

}  // namespace voe
