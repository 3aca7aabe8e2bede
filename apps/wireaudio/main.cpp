// wireaudio: the audio and the figures of a call from a capture alone.
//
//   wireaudio CALL.pcap [--out PREFIX] [--plot CALL.png] [--port N]...
//
// Finds the paired RTP packets of rtvoice in the capture (or only those to
// or from the given UDP ports), and for each direction writes the audio a
// receiver would play (PREFIX.SRCPORT-DSTPORT.wav, 16 kHz) and a summary:
// packets, frames, lost, duplicate, reordered, jitter, bit rate, talk
// spurts. --plot draws the picture that voicecall draws of a call.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "CCallData.h"
#include "CCallPlot.h"
#include "CPcapReader.h"
#include "CStreamDecoder.h"
#include "CWavFile.h"
#include "CWireMeter.h"
#include "CWireStream.h"

namespace {

constexpr int kMaxPairFrame = 128;
constexpr int kPayloadCn = 13;
constexpr double kLevelWindowSeconds = 0.1;  // the engine's speech level: peak of 100 ms
constexpr double kLevelStepSeconds = 0.05;

int Usage()
{
    std::fputs("usage: wireaudio CALL.pcap [--out PREFIX] [--plot CALL.png] [--port N]...\n"
               "       wireaudio --help\n",
               stderr);
    return 2;
}

const char* const kHelp =
    "wireaudio: the audio and the figures of an rtvoice call from a capture alone.\n"
    "\n"
    "Usage: wireaudio CALL.pcap [--out PREFIX] [--plot CALL.png] [--port N]...\n"
    "\n"
    "  CALL.pcap       a capture (tcpdump -w, pcap format) of the call's UDP traffic\n"
    "  --out PREFIX    write per direction PREFIX.SRC-DST.wav, the audio a receiver\n"
    "                  plays (16 kHz; gaps concealed) (default: CALL.pcap)\n"
    "  --plot CALL.png draw the levels and waveforms of both directions with gnuplot\n"
    "  --port N        only datagrams to or from UDP port N (may be repeated;\n"
    "                  default: every paired RTP packet in the capture)\n"
    "  --help          this text\n"
    "\n"
    "Prints per direction: packets, frames, lost, duplicate, reordered, jitter,\n"
    "bit rate and talk spurts. Exit status: 0, 1 when the capture cannot be\n"
    "read, 2 for a bad command line.\n";

// A pair of ours: payload type 103 (or comfort noise 13), a first frame of
// at most 128 bytes.
bool LooksLikePair(const CDatagram& d, CPairInfo& pair)
{
    return CWireMeter::ParsePair(d.payload, d.length, pair) && pair.firstLength <= kMaxPairFrame &&
           (pair.payloadType == CWireStream::kPayloadOpus || pair.payloadType == kPayloadCn);
}

int PortOf(const std::string& endpoint)
{
    const size_t colon = endpoint.rfind(':');
    return colon == std::string::npos ? -1 : std::atoi(endpoint.c_str() + colon + 1);
}

struct Direction {
    std::unique_ptr<CWireStream> stream;
    CStreamDecoder::Result audio;
    double audioStart = 0;  // capture time of the first sample
    std::string wav;
};

// Speech level of decoded audio as the engine reports it, every 50 ms.
CCallData::Series SpeechLevels(const std::vector<int16_t>& samples, double start, double origin)
{
    CCallData::Series series;
    const size_t window = static_cast<size_t>(kLevelWindowSeconds * 16000);
    const size_t step = static_cast<size_t>(kLevelStepSeconds * 16000);
    for (size_t end = step; end <= samples.size(); end += step) {
        int peak = 0;
        for (size_t i = end > window ? end - window : 0; i < end; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        series.emplace_back(start - origin + static_cast<double>(end) / 16000.0, static_cast<unsigned>(peak));
    }
    return series;
}

bool WritePlotData(const std::string& prefix, const Direction* out, const Direction* in, double origin,
                   std::string& error)
{
    CCallData::Series sent;
    if (out != nullptr)
        for (const auto& level : out->stream->Levels())
            sent.emplace_back(level.first - origin, level.second);
    const std::vector<int16_t> none;
    return CCallData::WriteSeries(prefix + ".txlevel.dat", sent, error) &&
           CCallData::WriteSeries(prefix + ".rxlevel.dat",
                                  in ? SpeechLevels(in->audio.samples, in->audioStart, origin) : CCallData::Series(),
                                  error) &&
           CCallData::WriteEnvelope(prefix + ".txwave.dat", out ? out->audio.samples : none,
                                    out ? out->audioStart - origin : 0.0, error) &&
           CCallData::WriteEnvelope(prefix + ".rxwave.dat", in ? in->audio.samples : none,
                                    in ? in->audioStart - origin : 0.0, error);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pcapPath, prefix, plot;
    std::set<int> ports;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--out" && i + 1 < argc)
            prefix = argv[++i];
        else if (a == "--plot" && i + 1 < argc)
            plot = argv[++i];
        else if (a == "--port" && i + 1 < argc)
            ports.insert(std::atoi(argv[++i]));
        else if (a.compare(0, 1, "-") == 0 || !pcapPath.empty())
            return Usage();
        else
            pcapPath = a;
    }
    if (pcapPath.empty())
        return Usage();
    if (prefix.empty())
        prefix = pcapPath;

    CPcapReader reader;
    std::string error;
    if (!reader.Open(pcapPath, error)) {
        std::fprintf(stderr, "wireaudio: %s\n", error.c_str());
        return 1;
    }
    std::map<std::tuple<std::string, std::string, uint32_t>, size_t> index;
    std::vector<Direction> directions;
    uint64_t datagrams = 0, others = 0;
    CDatagram d;
    while (reader.Next(d)) {
        ++datagrams;
        CPairInfo pair;
        if ((!ports.empty() && ports.count(PortOf(d.src)) == 0 && ports.count(PortOf(d.dst)) == 0) ||
            !LooksLikePair(d, pair)) {
            ++others;
            continue;
        }
        const auto key = std::make_tuple(d.src, d.dst, pair.ssrc);
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.emplace(key, directions.size()).first;
            directions.emplace_back();
            directions.back().stream.reset(new CWireStream(d.src, d.dst, pair.ssrc));
        }
        directions[it->second].stream->Add(d.time, d.payload, d.length);
    }
    std::printf("%s: %llu UDP datagrams (%llu not pairs of ours), %llu other packets\n", pcapPath.c_str(),
                static_cast<unsigned long long>(datagrams), static_cast<unsigned long long>(others),
                static_cast<unsigned long long>(reader.Skipped()));
    if (directions.empty()) {
        std::fprintf(stderr, "wireaudio: no paired packets in %s\n", pcapPath.c_str());
        return 1;
    }

    std::set<std::string> names;
    double origin = directions[0].stream->FirstArrival();
    int result = 0;
    for (Direction& dir : directions) {
        const CWireStream& s = *dir.stream;
        origin = std::min(origin, s.FirstArrival());
        const std::vector<CWireFrame> placed = s.Placed();
        if (!CStreamDecoder::Decode(placed, dir.audio)) {
            std::fprintf(stderr, "wireaudio: cannot create an Opus decoder\n");
            return 1;
        }
        // The first sample belongs to the lowest timestamp; date it from the
        // first frame that arrived.
        const CWireFrame& firstFrame = placed.front();
        dir.audioStart = firstFrame.arrival -
                         static_cast<double>(firstFrame.timestamp - dir.audio.firstTimestamp) / 16000.0;
        std::string name = prefix + "." + std::to_string(PortOf(s.Source())) + "-" +
                           std::to_string(PortOf(s.Destination()));
        if (!names.insert(name).second) {
            char ssrc[16];
            std::snprintf(ssrc, sizeof ssrc, ".%08x", s.Ssrc());
            name += ssrc;
            names.insert(name);
        }
        dir.wav = name + ".wav";
        if (!CWavFile::Write(dir.wav, dir.audio.samples, 16000, error)) {
            std::fprintf(stderr, "wireaudio: %s\n", error.c_str());
            result = 1;
        }
        const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
        std::printf("%s -> %s ssrc 0x%08x\n", s.Source().c_str(), s.Destination().c_str(), s.Ssrc());
        std::printf("  packets %llu frames %llu lost %lld duplicate %llu reordered %llu silence_descriptors %llu "
                    "talk_spurts %llu\n",
                    u(s.Packets()), u(s.Frames().size()), static_cast<long long>(s.Lost()), u(s.Duplicate()),
                    u(s.Reordered()), u(s.SilenceFrames()), u(s.TalkSpurts()));
        std::printf("  jitter %.2f ms (max %.2f ms), %.1f kbit/s of RTP over %.2f s\n", s.JitterMs(),
                    s.MaxJitterMs(), s.BitRate() / 1000.0, s.LastArrival() - s.FirstArrival());
        std::printf("  decoded %llu concealed %llu comfort_noise %llu undecodable %llu left_out %llu\n",
                    u(dir.audio.decoded), u(dir.audio.concealed), u(dir.audio.comfortNoise),
                    u(dir.audio.undecodable), u(dir.audio.outside));
        std::printf("  wav %s (%.2f s)\n", dir.wav.c_str(), static_cast<double>(dir.audio.samples.size()) / 16000.0);
    }

    if (!plot.empty()) {
        // One column per sending end: what it sent above what the other end
        // got of it, as the capture shows both.
        std::vector<CPlotEnd> ends;
        const size_t count = std::min<size_t>(2, directions.size());
        double seconds = 0;
        for (const Direction& dir : directions)
            seconds = std::max(seconds, dir.stream->LastArrival() - origin);
        for (size_t e = 0; e < count; ++e) {
            const CWireStream& s = *directions[e].stream;
            const Direction* reverse = nullptr;
            for (const Direction& other : directions)
                if (other.stream->Source() == s.Destination() && other.stream->Destination() == s.Source())
                    reverse = &other;
            const std::string endPrefix = prefix + ".end" + std::to_string(e + 1);
            if (!WritePlotData(endPrefix, &directions[e], reverse, origin, error)) {
                std::fprintf(stderr, "wireaudio: %s\n", error.c_str());
                return 1;
            }
            ends.push_back({s.Source(), endPrefix, seconds});
        }
        if (!CCallPlot::Draw(plot, ends, error)) {
            std::fprintf(stderr, "wireaudio: %s\n", error.c_str());
            return 1;
        }
        std::printf("picture %s\n", plot.c_str());
    }
    return result;
}
