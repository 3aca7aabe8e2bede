// The PulseAudio backend against a private server: what is listed and under
// which index, the path from a speaker to its sink's monitor, and a machine
// where no server answers.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

#include "EngineHarness.h"
#include "PulseDaemon.h"
#include "device/SoundSystem.h"
#include "rtvoice/IVoiceEngine.h"

namespace voetest {
namespace {

struct Listed {
    std::string name, id;
};

std::vector<Listed> RecordingList(webrtc::VoEHardware* hw) {
    std::vector<Listed> out;
    int n = 0;
    hw->GetNumOfRecordingDevices(n);
    for (int i = 0; i < n; ++i) {
        char name[128] = {}, guid[128] = {};
        EXPECT_EQ(0, hw->GetRecordingDeviceName(i, name, guid)) << i;
        out.push_back({name, guid});
    }
    return out;
}

std::vector<Listed> PlayoutList(webrtc::VoEHardware* hw) {
    std::vector<Listed> out;
    int n = 0;
    hw->GetNumOfPlayoutDevices(n);
    for (int i = 0; i < n; ++i) {
        char name[128] = {}, guid[128] = {};
        EXPECT_EQ(0, hw->GetPlayoutDeviceName(i, name, guid)) << i;
        out.push_back({name, guid});
    }
    return out;
}

// A device list read while the server may still be adding or removing a
// device: a name lookup can find its index gone between the count and the
// lookup. That is the list changing, not a fault; such a reading is empty and
// the caller polls again.
template <typename Count, typename Name>
std::vector<Listed> ListWhileChanging(Count count, Name nameOf) {
    std::vector<Listed> out;
    int n = 0;
    count(n);
    for (int i = 0; i < n; ++i) {
        char name[128] = {}, guid[128] = {};
        if (nameOf(i, name, guid) != 0) return {};
        out.push_back({name, guid});
    }
    return out;
}

std::vector<Listed> PlayoutListWhileChanging(webrtc::VoEHardware* hw) {
    return ListWhileChanging([hw](int& n) { return hw->GetNumOfPlayoutDevices(n); },
                             [hw](int i, char* n, char* g) { return hw->GetPlayoutDeviceName(i, n, g); });
}

std::vector<Listed> RecordingListWhileChanging(webrtc::VoEHardware* hw) {
    return ListWhileChanging([hw](int& n) { return hw->GetNumOfRecordingDevices(n); },
                             [hw](int i, char* n, char* g) { return hw->GetRecordingDeviceName(i, n, g); });
}

class PulseDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        webrtc::VoEHost::ClearDevices();
        ASSERT_TRUE(daemon_.Start()) << "pulseaudio did not start; see " << daemon_.Folder() << "/daemon.log";
    }
    void TearDown() override { webrtc::VoEHost::ClearDevices(); }

    PulseDaemon daemon_{{"outA", "outB"}};
};

// With nothing registered: 0 is the default, then the server's devices;
// registered devices come first and push the sound system's back.
TEST_F(PulseDeviceTest, DefaultFirstThenEachDeviceAfterRegisteredOnes) {
    Engine e;
    const std::vector<Listed> mics = RecordingList(e.hardware);
    ASSERT_EQ(3u, mics.size());
    EXPECT_EQ("Default", mics[0].name);
    EXPECT_EQ("default", mics[0].id);
    EXPECT_EQ("outA.monitor", mics[1].id);
    EXPECT_EQ("Monitor of outA", mics[1].name);
    EXPECT_EQ("outB.monitor", mics[2].id);
    const std::vector<Listed> speakers = PlayoutList(e.hardware);
    ASSERT_EQ(3u, speakers.size());
    EXPECT_EQ("default", speakers[0].id);
    EXPECT_EQ("outA", speakers[1].id);
    EXPECT_EQ("outA", speakers[1].name);
    EXPECT_EQ("outB", speakers[2].id);
    char name[128], guid[128];
    EXPECT_EQ(-1, e.hardware->GetRecordingDeviceName(3, name, guid));
    EXPECT_EQ(-1, e.hardware->GetPlayoutDeviceName(3, name, guid));

    // What an application's SetAudioDevices(0, 0) gets: the real defaults.
    bool available = false;
    ASSERT_EQ(0, e.hardware->SetRecordingDevice(0));
    ASSERT_EQ(0, e.hardware->SetPlayoutDevice(0));
    EXPECT_EQ(0, e.hardware->GetRecordingDeviceStatus(available));
    EXPECT_TRUE(available);
    available = false;
    EXPECT_EQ(0, e.hardware->GetPlayoutDeviceStatus(available));
    EXPECT_TRUE(available);
    EXPECT_EQ(-1, e.hardware->SetRecordingDevice(3));
    EXPECT_EQ(-1, e.hardware->SetPlayoutDevice(-1));

    ASSERT_EQ(0, webrtc::VoEHost::AddToneMicrophone(440, 1000));
    ASSERT_EQ(0, webrtc::VoEHost::AddNullSpeaker());
    ASSERT_EQ(1, webrtc::VoEHost::AddMemorySpeaker(160));
    const std::vector<Listed> after = RecordingList(e.hardware);
    ASSERT_EQ(4u, after.size());
    EXPECT_EQ("Tone 440 Hz", after[0].name);
    EXPECT_EQ("default", after[1].id);
    EXPECT_EQ("outB.monitor", after[3].id);
    const std::vector<Listed> afterSpeakers = PlayoutList(e.hardware);
    ASSERT_EQ(5u, afterSpeakers.size());
    EXPECT_EQ("default", afterSpeakers[2].id);
    EXPECT_EQ("outB", afterSpeakers[4].id);
}

// A sink added while an engine runs is listed (by the server's event), and
// gone again once removed.
TEST_F(PulseDeviceTest, DevicesAddedAndRemovedAreFollowed) {
    Engine e;
    ASSERT_EQ(3u, PlayoutList(e.hardware).size());
    const int module = daemon_.AddSink("extra");
    ASSERT_GE(module, 0);
    std::vector<Listed> speakers;
    for (int i = 0; i < 200 && speakers.size() != 4; ++i) {
        SleepMs(10);
        speakers = PlayoutListWhileChanging(e.hardware);
    }
    ASSERT_EQ(4u, speakers.size());
    EXPECT_EQ("extra", speakers[3].id);
    // The sink's monitor is announced by an event of its own.
    std::vector<Listed> mics;
    for (int i = 0; i < 200 && (mics.empty() || mics.back().id != "extra.monitor"); ++i) {
        mics = RecordingListWhileChanging(e.hardware);
        if (mics.empty() || mics.back().id != "extra.monitor") SleepMs(10);
    }
    ASSERT_FALSE(mics.empty());
    EXPECT_EQ("extra.monitor", mics.back().id);
    ASSERT_TRUE(daemon_.RemoveModule(module));
    for (int i = 0; i < 200 && speakers.size() != 3; ++i) {
        SleepMs(10);
        speakers = PlayoutListWhileChanging(e.hardware);
    }
    EXPECT_EQ(3u, speakers.size());
}

// What is written to a speaker stream on a 16 kHz null sink comes back from
// the sink's monitor sample for sample, in order: only silence may come
// between (before the start, and where playout ran dry on a busy machine),
// and samples go missing only where the streams reported a fault (the
// machine held them up). The media thread's pattern is copied: bursts of a
// wake's blocks (six or three) every 60 or 30 ms, told to the devices.
// Prints the round trip from written to read back, and the streams' faults.
TEST_F(PulseDeviceTest, SpeakerToMonitorIsSampleExact) {
    voe::SoundSystem& system = voe::SoundSystem::Instance();
    ASSERT_TRUE(system.Present());
    // Never zero, so that inserted silence is told apart from the signal.
    std::vector<int16_t> signal(16000);
    uint32_t x = 12345;
    for (int16_t& s : signal) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int>((x >> 16) % 20001) - 10000);
        if (s == 0) s = 1;
    }
    for (const int burst : {3, 6, 3}) {
        SCOPED_TRACE("bursts of " + std::to_string(burst) + " blocks");
        const voe::SoundStreamCounts before = system.Counts();
        std::unique_ptr<voe::PlayoutDevice> speaker = system.OpenSpeaker("outA");
        std::unique_ptr<voe::RecordingDevice> mic = system.OpenMicrophone("outA.monitor");
        ASSERT_TRUE(speaker->Usable());
        ASSERT_TRUE(mic->Usable());
        const int kBlocks = static_cast<int>(signal.size()) / voe::kBlockSamples;
        const int kTailBlocks = 100;  // 1 s to collect the end
        std::vector<int16_t> captured;
        int firstCapturedBlock = -1;
        voe::SoundStreamCounts whilePlaying;
        int lateWakes = 0;
        auto next = std::chrono::steady_clock::now();
        for (int block = 0; block < kBlocks + kTailBlocks; ++block) {
            if (block % burst == 0) {
                next += std::chrono::milliseconds(10 * burst);
                std::this_thread::sleep_until(next);
                // A burst late or more: the machine held this thread up, the
                // monitor may have overflowed or the sink run dry.
                if (std::chrono::steady_clock::now() - next >= std::chrono::milliseconds(10 * burst)) ++lateWakes;
                mic->Wake(burst);
                speaker->Wake(burst);
            }
            int16_t in[voe::kBlockSamples];
            mic->Read(in);
            for (int16_t s : in)
                if (s != 0 && firstCapturedBlock < 0) firstCapturedBlock = block;
            captured.insert(captured.end(), in, in + voe::kBlockSamples);
            // Silence after the signal's end, so that the stream does not
            // run out while the end comes back: every underflow is a fault.
            static const int16_t kSilence[voe::kBlockSamples] = {};
            speaker->Write(block < kBlocks ? signal.data() + block * voe::kBlockSamples : kSilence);
            if (block == kBlocks - 1) whilePlaying = system.Counts();
        }
        std::vector<int16_t> heard;
        for (int16_t s : captured)
            if (s != 0) heard.push_back(s);
        const voe::SoundStreamCounts after = whilePlaying;
        const voe::SoundStreamCounts end = system.Counts();
        // What came back, as pieces of the signal: each piece the signal's
        // next samples from where the last piece ended or further on. A
        // sample changed, repeated or out of order breaks this whatever the
        // machine did; a gap (samples lost) is a break of its own.
        size_t pos = 0, gaps = 0, lost = 0;
        long wrongAt = -1;
        for (size_t i = 0; i < heard.size() && wrongAt < 0; ++i) {
            if (pos < signal.size() && heard[i] == signal[pos]) {
                ++pos;
                continue;
            }
            // Lost samples: the signal resumes further on (16 in a row, as
            // the signal is random and never repeats that long).
            const size_t run = std::min<size_t>(16, heard.size() - i);
            size_t resume = pos + 1;
            while (resume + run <= signal.size() &&
                   !std::equal(heard.begin() + i, heard.begin() + i + run, signal.begin() + resume))
                ++resume;
            if (resume + run > signal.size()) {
                wrongAt = static_cast<long>(i);
                break;
            }
            ++gaps;
            lost += resume - pos;
            pos = resume + 1;
        }
        if (wrongAt < 0 && pos < signal.size()) ++gaps, lost += signal.size() - pos;
        // Where the machine held the streams up, a gap can come with each
        // fault of the streams to the end (or wake of this thread that came
        // a burst late); without one, the signal must come back whole.
        const unsigned long long faults = end.underflows - before.underflows + end.shortReads - before.shortReads +
                                          (end.skippedSamples > before.skippedSamples ? 1 : 0) +
                                          static_cast<unsigned long long>(lateWakes);
        std::ostringstream what;
        what << lost << " samples lost in " << gaps << " gaps; while playing: underflows "
             << after.underflows - before.underflows << ", short reads " << after.shortReads - before.shortReads
             << ", samples dropped " << after.skippedSamples - before.skippedSamples << ", late wakes of the test "
             << lateWakes << "; to the end: underflows " << end.underflows - before.underflows << ", short reads "
             << end.shortReads - before.shortReads << ", samples dropped " << end.skippedSamples - before.skippedSamples;
        EXPECT_LT(wrongAt, 0) << "sample " << wrongAt << " of what came back is not the signal's next, nor later: "
                              << "changed, repeated or out of order, which no stall of the machine explains (ours); "
                              << what.str();
        if (faults == 0)
            EXPECT_EQ(0u, gaps) << "samples lost although no stream or wake reported a fault: ours; " << what.str();
        else
            EXPECT_LE(gaps, faults) << "more gaps than faults the streams and wakes reported: ours; " << what.str();
        if (gaps > 0)
            std::printf("the machine held the streams up: %s\n", what.str().c_str());

        std::printf("speaker to monitor in bursts of %d ms: first sample back after %d ms; underflows %llu, "
                    "short reads %llu, samples dropped %llu\n",
                    10 * burst, firstCapturedBlock * 10, after.underflows - before.underflows,
                    after.shortReads - before.shortReads, after.skippedSamples - before.skippedSamples);
        ::testing::Test::RecordProperty("round_trip_ms_" + std::to_string(10 * burst), firstCapturedBlock * 10);
    }
}

// A tone played into a sink from outside the engine (pacat, 16-bit
// little-endian) comes into the engine's microphone on the sink's monitor
// at its level and frequency. Speaker-to-monitor through the engine's own
// streams would hide a sample format the engine gets wrong on both sides
// (bytes swapped turn the tone into noise); this does not. Judged per
// 10 ms block that the tone fills (pacat's stream may run dry on a busy
// machine: blocks with silence in them are left out and counted).
TEST_F(PulseDeviceTest, ToneFromOutsideArrivesAtItsLevelAndFrequency) {
    voe::SoundSystem& system = voe::SoundSystem::Instance();
    ASSERT_TRUE(system.Present());
    std::unique_ptr<voe::RecordingDevice> mic = system.OpenMicrophone("outB.monitor");
    ASSERT_TRUE(mic->Usable());
    // 1 kHz at amplitude 10000, a phase where no sample is zero: 10 whole
    // periods in every block, so one DFT bin holds all of it.
    const double kAmplitude = 10000, kPhase = 0.3;
    std::vector<int16_t> tone(16000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lrint(kAmplitude * std::sin(2 * M_PI * 1000.0 * i / 16000 + kPhase)));
    const voe::SoundStreamCounts before = system.Counts();
    daemon_.Play("outB", tone);
    int toneBlocks = 0, gapBlocks = 0, brokenBlocks = 0, lateWakes = 0;
    double lowestShare = 1, lowestRms = 1e9, highestRms = 0;
    auto next = std::chrono::steady_clock::now();
    for (int block = 0; block < 300; ++block) {  // 3 s
        if (block % 3 == 0) {
            next += std::chrono::milliseconds(30);
            std::this_thread::sleep_until(next);
            // A wake a burst late: the monitor may have dropped samples.
            if (std::chrono::steady_clock::now() - next >= std::chrono::milliseconds(30)) ++lateWakes;
            mic->Wake(3);
        }
        int16_t in[voe::kBlockSamples];
        mic->Read(in);
        int zeros = 0;
        double energy = 0, re = 0, im = 0;
        for (int i = 0; i < voe::kBlockSamples; ++i) {
            zeros += in[i] == 0;
            energy += double(in[i]) * in[i];
            re += in[i] * std::cos(2 * M_PI * 10 * i / voe::kBlockSamples);
            im += in[i] * std::sin(2 * M_PI * 10 * i / voe::kBlockSamples);
        }
        if (zeros == voe::kBlockSamples) continue;  // before or after the tone
        if (zeros > 0) {
            ++gapBlocks;
            continue;
        }
        ++toneBlocks;
        // The bin's share of the block's energy, and the block's level.
        const double share = 2 * (re * re + im * im) / voe::kBlockSamples / energy;
        const double rms = std::sqrt(energy / voe::kBlockSamples);
        if (share <= 0.99) {
            // Not the tone throughout: samples changed, or a piece of the
            // stream lost inside the block (the phase jumps there).
            ++brokenBlocks;
            lowestShare = std::min(lowestShare, share);
            continue;
        }
        lowestRms = std::min(lowestRms, rms);
        highestRms = std::max(highestRms, rms);
    }
    const voe::SoundStreamCounts after = system.Counts();
    // What the machine did meanwhile: each fault of the stream or late wake
    // of this thread may lose a piece of the tone, and break one block.
    const unsigned long long faults = after.shortReads - before.shortReads + after.underflows - before.underflows +
                                      (after.skippedSamples > before.skippedSamples ? 1 : 0) +
                                      static_cast<unsigned long long>(lateWakes);
    std::printf("tone from pacat: %d blocks of it, %d with a gap, %d not the tone throughout (lowest 1 kHz share "
                "%.4f); rms %.0f .. %.0f (%.0f played); stream faults and late wakes meanwhile: %llu\n", toneBlocks,
                gapBlocks, brokenBlocks, lowestShare, lowestRms, highestRms, kAmplitude / std::sqrt(2.0), faults);
    if (faults == 0)
        EXPECT_GT(toneBlocks, 100) << "the tone came in (2 s played; " << gapBlocks << " blocks with a gap), and "
                                   << "neither the stream nor this thread's wakes report the machine holding them up";
    else
        EXPECT_GT(toneBlocks, 20) << "the tone came in (2 s played; " << gapBlocks << " blocks with a gap; the "
                                  << "machine held the stream up: " << faults << " faults and late wakes)";
    EXPECT_LE(static_cast<unsigned long long>(brokenBlocks), faults)
        << "blocks of the tone that are not the tone (lowest 1 kHz share " << lowestShare << ") beyond the "
        << faults << " stream faults and late wakes that could lose a piece of it: the samples are not read as "
        << "they were played (ours)";
    EXPECT_NEAR(kAmplitude / std::sqrt(2.0), lowestRms, 30);
    EXPECT_NEAR(kAmplitude / std::sqrt(2.0), highestRms, 30);
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

// The library's one-shot device check answers from the real devices: the
// defaults and a named pair work, an index beyond the list does not, and a
// sink added meanwhile is there to check.
TEST_F(PulseDeviceTest, TheLibrarysDeviceCheckSeesTheRealDevices) {
    EXPECT_EQ(1, IsVoiceDeviceEqualNormal(0, 0));
    EXPECT_EQ(1, IsVoiceDeviceEqualNormal(1, 2)) << "outA.monitor and outB";
    EXPECT_EQ(0, IsVoiceDeviceEqualNormal(3, 0));
    EXPECT_EQ(0, IsVoiceDeviceEqualNormal(0, 3));
    const int module = daemon_.AddSink("extra");
    ASSERT_GE(module, 0);
    // The sink and its monitor come in events of their own: both listed.
    bool listed = false;
    for (int i = 0; i < 200 && !listed; ++i) {
        SleepMs(10);
        Engine e;
        const std::vector<Listed> mics = RecordingListWhileChanging(e.hardware);
        int n = 0;
        e.hardware->GetNumOfPlayoutDevices(n);
        listed = n == 4 && mics.size() == 4 && mics.back().id == "extra.monitor";
    }
    ASSERT_TRUE(listed);
    EXPECT_EQ(1, IsVoiceDeviceEqualNormal(3, 3)) << "extra.monitor and extra";
}

}  // namespace
}  // namespace voetest
