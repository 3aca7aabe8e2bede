// Cost of each packet-path step against its floor: the bytes the step takes
// in, copied once with memcpy into a buffer and handed to an indirect call,
// which no path can beat. After the runs a table gives each step's time and
// its ratio to the floor.
//
// The engine is set up by hand with a sink transport and a sink network, so
// no voice engine runs and nothing but the path itself is measured. The
// path benchmarks run with an empty frame store (its level costs one test);
// the level meter and the tap are measured on their own.
#include <benchmark/benchmark.h>

#include <map>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "engine/CKovoWebRtcEngine.h"
#include "engine/CKovoWebRtc_media_process.h"

namespace {

class BenchEngine : public CKovoWebRtcEngine {
public:
    using CKovoWebRtcEngine::codec;
    using CKovoWebRtcEngine::framePairing;
    using CKovoWebRtcEngine::mainChannel;
    using CKovoWebRtcEngine::pairBuffer;
    using CKovoWebRtcEngine::receiveBlocked;
    using CKovoWebRtcEngine::sendBlocked;
    using CKovoWebRtcEngine::sidLength;
    using CKovoWebRtcEngine::transport;
    using CKovoWebRtcEngine::voeNetwork;
};

uint32_t sink;

class SinkTransport : public IVETransport {
public:
    int RTVOICE_METHOD SendVoicePacket(int, const void* data, int length, unsigned short level) override
    {
        sink += static_cast<const uint8_t*>(data)[length - 1] + level;
        return 0;
    }
};

class SinkNetwork : public webrtc::VoENetwork {
public:
    int Release() override { return 0; }
    int RegisterExternalTransport(int, webrtc::Transport&) override { return 0; }
    int DeRegisterExternalTransport(int) override { return 0; }
    int ReceivedRTPPacket(int, const void* data, unsigned int length) override
    {
        sink += static_cast<const uint8_t*>(data)[length - 1];
        return 0;
    }
    int ReceivedRTCPPacket(int, const void*, unsigned int) override { return 0; }
};

const int kChannel = 1;

struct Setup {
    Setup()
    {
        sharedTap = new CKovoWebRtc_media_process();
        engine = new BenchEngine();
        sharedTap->SetEngine(engine);
        engine->transport = &transport;
        engine->pairBuffer.reset(new uint8_t[CKovoWebRtcEngine::kPairBufferSize]());
        engine->mainChannel = kChannel;
        engine->sendBlocked = 0;
        engine->receiveBlocked = 0;
        engine->sidLength = 13;
        engine->codec.pltype = 103;
        engine->voeNetwork = &network;
    }
    SinkTransport transport;
    SinkNetwork network;
    BenchEngine* engine;
};

Setup& Bench()
{
    static Setup setup;
    return setup;
}

std::vector<uint8_t> Rtp(uint16_t sequenceNumber, int payloadLength, bool pairWord)
{
    std::vector<uint8_t> packet(12 + (pairWord ? 4 : 0) + payloadLength, 0x5A);
    const uint8_t header[12] = {0x80, 0x67, uint8_t(sequenceNumber >> 8), uint8_t(sequenceNumber),
                                0, 0, 0x1E, 0, 0x11, 0x11, 0x11, 0x11};
    memcpy(packet.data(), header, 12);
    if (pairWord) {
        packet[0] = 0x90;
        const uint8_t word[4] = {0x00, 100, 0x06, 0xBF};  // first frame 100 bytes
        memcpy(packet.data() + 12, word, 4);
    }
    return packet;
}

// The floor: one copy into a buffer, handed to an indirect call.
uint8_t floorBuffer[32768];
void Consume(const uint8_t* data, size_t length)
{
    sink += data[length - 1];
}
void (*volatile consume)(const uint8_t*, size_t) = Consume;

void CopyAndHand(const void* bytes, size_t length)
{
    memcpy(floorBuffer, bytes, length);
    benchmark::ClobberMemory();
    consume(floorBuffer, length);
}

void SingleDelivery(benchmark::State& state)
{
    Setup& bench = Bench();
    bench.engine->framePairing = 0;
    const std::vector<uint8_t> packet = Rtp(1, 160, false);
    for (auto _ : state) {
        bench.engine->SendPacket(kChannel, packet.data(), static_cast<int>(packet.size()));
    }
}

void SingleDelivery_floor(benchmark::State& state)
{
    const std::vector<uint8_t> packet = Rtp(1, 160, false);
    for (auto _ : state) {
        CopyAndHand(packet.data(), packet.size());
    }
}

// Both packets of a pair, the second completing and sending it.
void CompletedPair(benchmark::State& state)
{
    Setup& bench = Bench();
    bench.engine->framePairing = 1;
    const std::vector<uint8_t> first = Rtp(1, 100, false);
    const std::vector<uint8_t> second = Rtp(2, 120, false);
    for (auto _ : state) {
        bench.engine->SendPacket(kChannel, first.data(), static_cast<int>(first.size()));
        bench.engine->SendPacket(kChannel, second.data(), static_cast<int>(second.size()));
    }
}

void CompletedPair_floor(benchmark::State& state)
{
    const std::vector<uint8_t> pair = Rtp(1, 220, true);  // the 236 bytes delivered
    for (auto _ : state) {
        CopyAndHand(pair.data(), pair.size());
    }
}

void SplitPair(benchmark::State& state)
{
    Setup& bench = Bench();
    bench.engine->framePairing = 1;
    const std::vector<uint8_t> pair = Rtp(1, 220, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bench.engine->ReceivePacket(kChannel, pair.data(), static_cast<int>(pair.size())));
    }
}

void SplitPair_floor(benchmark::State& state)
{
    const std::vector<uint8_t> pair = Rtp(1, 220, true);
    for (auto _ : state) {
        CopyAndHand(pair.data(), pair.size());
    }
}

std::vector<int16_t> Speech(int frames)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 160);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>((i * 2654435761u) >> 17);
    }
    return samples;
}

void Level(benchmark::State& state)
{
    const std::vector<int16_t> samples = Speech(static_cast<int>(state.range(0)));
    const unsigned bytes = static_cast<unsigned>(samples.size() * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CKovoWebRtcEngine::ComputeLevel(samples.data(), bytes, 16));
    }
}

void Level_floor(benchmark::State& state)
{
    const std::vector<int16_t> samples = Speech(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CopyAndHand(samples.data(), samples.size() * 2);
    }
}

// The plain loop that ComputeLevel's blocked form replaces, kept out of
// the vectoriser, to show what vector code buys.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
unsigned short PlainLevel(const int16_t* samples, unsigned count)
{
    uint32_t sum = 0;
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
    for (unsigned i = 0; i < count; ++i) {
        sum += static_cast<uint32_t>(samples[i] * samples[i]);
    }
    return static_cast<unsigned short>(sqrt(static_cast<double>(sum)) / 20.0);
}

void Level_plainLoop(benchmark::State& state)
{
    const std::vector<int16_t> samples = Speech(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainLevel(samples.data(), static_cast<unsigned>(samples.size())));
    }
}

void TapProcess(benchmark::State& state)
{
    Setup& bench = Bench();
    std::vector<int16_t> block = Speech(1);
    for (auto _ : state) {
        if (sharedTap->GetFrameCount() == CKovoWebRtc_media_process::kMaxFrames) {
            sharedTap->ResetFrames();
        }
        sharedTap->Process(kChannel, webrtc::kRecordingPerChannel, block.data(), 160, 16000, false);
    }
    (void)bench;
}

void TapProcess_floor(benchmark::State& state)
{
    const std::vector<int16_t> block = Speech(1);
    for (auto _ : state) {
        CopyAndHand(block.data(), block.size() * 2);
    }
}

BENCHMARK(SingleDelivery);
BENCHMARK(SingleDelivery_floor);
BENCHMARK(CompletedPair);
BENCHMARK(CompletedPair_floor);
BENCHMARK(SplitPair);
BENCHMARK(SplitPair_floor);
BENCHMARK(Level)->Arg(1)->Arg(3)->Arg(100);
BENCHMARK(Level_floor)->Arg(1)->Arg(3)->Arg(100);
BENCHMARK(Level_plainLoop)->Arg(1)->Arg(3)->Arg(100);
BENCHMARK(TapProcess);
BENCHMARK(TapProcess_floor);

// Keeps each run's time per iteration by name for the table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;  // in the run's time unit (ns)
};

// "Level/3" -> "Level_floor/3"
std::string FloorOf(const std::string& name)
{
    const size_t slash = name.find('/');
    if (slash == std::string::npos) {
        return name + "_floor";
    }
    return name.substr(0, slash) + "_floor" + name.substr(slash);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-24s %12s %12s %8s\n", "step", "time (ns)", "floor (ns)", "ratio");
    for (const auto& entry : reporter.times) {
        const std::string& name = entry.first;
        if (name.find("_floor") != std::string::npos) {
            continue;
        }
        const auto floor = reporter.times.find(FloorOf(name));
        if (floor == reporter.times.end() || floor->second <= 0) {
            continue;
        }
        printf("%-24s %12.1f %12.1f %8.2f\n", name.c_str(), entry.second, floor->second,
               entry.second / floor->second);
    }
    for (const char* frames : {"1", "3", "100"}) {
        const auto plain = reporter.times.find(std::string("Level_plainLoop/") + frames);
        const auto level = reporter.times.find(std::string("Level/") + frames);
        if (plain != reporter.times.end() && level != reporter.times.end() && level->second > 0) {
            printf("plain loop / ComputeLevel over %s frame(s): %.2f\n", frames,
                   plain->second / level->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
