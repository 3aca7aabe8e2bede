// The media thread: one tick every 10 ms of the engine's clock.
#include <algorithm>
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
    while (clock->WaitNextTick()) {
        if (clock->Mode() == webrtc::kClockRealTime && clock->WakeTicks() > 0) wakes_.fetch_add(1);
        Tick(clock->WakeTicks());
        ticks_.fetch_add(1);
        clock->SetTicksToPacket(ticksToPacket_);
    }
}

void VoiceEngineImpl::Tick(unsigned int wakeTicks) {
    int16_t block[kBlockSamples];
    bool voice = false;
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
        for (const std::shared_ptr<Channel>& ch : tickChannels_)
            if (ch->Sending()) ch->AddCaptureBlock(ch->captureBlock, voice, outgoing_);
        // The real-time clock wakes when the first sending channel's next
        // packet is complete.
        for (auto& entry : channels_)
            if (entry.second->Sending()) {
                ticksToPacket_ = static_cast<unsigned int>(entry.second->BlocksToPacket());
                break;
            }

        // Playout: the channels' blocks mixed, at the speaker volume.
        int mix[kBlockSamples] = {};
        int16_t channelBlock[kBlockSamples];
        const int64_t nowMs = static_cast<int64_t>(ticks_.load()) * 10;
        for (auto& entry : channels_) {
            Channel& ch = *entry.second;
            if (!ch.Playing()) continue;
            // A wake of one frame decodes as it goes, as it always did.
            if (wakeTicks > 3) ch.DecodeAhead(static_cast<int>(wakeTicks), nowMs);
            ch.PlayoutBlock(channelBlock, nowMs);
            for (int i = 0; i < kBlockSamples; ++i) mix[i] += channelBlock[i];
        }
        for (int i = 0; i < kBlockSamples; ++i) {
            const int v = static_cast<int>(static_cast<long long>(mix[i]) * speakerVolume_ / 255);
            block[i] = static_cast<int16_t>(std::min(32767, std::max(-32768, v)));
        }
        playout_->Write(block);
        processor_.FeedPlayout(block);
    }
    for (const OutgoingPacket& p : outgoing_) p.transport->SendPacket(p.channel, p.data, p.length);
    tickChannels_.clear();
}

}  // namespace voe
