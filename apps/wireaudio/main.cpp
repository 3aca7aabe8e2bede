// wireaudio: the audio and the figures of a call from a capture alone.
//
//   wireaudio CALL.pcap [--out PREFIX] [--plot CALL.png] [--port N]... [--max-minutes M]
//
// Finds the paired RTP packets of rtvoice in the capture (or only those to
// or from the given UDP ports), and for each direction writes the audio a
// receiver would play (PREFIX.SRCPORT-DSTPORT.wav, 16 kHz) and a summary:
// packets, frames, lost, duplicate, reordered, jitter, bit rate, talk
// spurts. --plot draws the picture that voicecall draws of a call. The
// audio is bounded by the packets: their frames, plus at most 2 s of
// concealment a gap; a longer gap is skipped (see CStreamDecoder.h). A
// capture of tiny frames 2 s apart still asks for 2 s of audio per
// 76 bytes, so all WAVs together stop at --max-minutes (default 240).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CCallData.h"
#include "CCallPlot.h"
#include "CCaptureCall.h"
#include "CPcapReader.h"
#include "CStreamDecoder.h"
#include "CWavSink.h"
#include "CWireStream.h"

namespace {

const char kUsage[] =
    "usage: wireaudio CALL.pcap [--out PREFIX] [--plot CALL.png] [--port N]... [--max-minutes M]\n"
    "  Reads rtvoice's paired RTP packets from a capture (pcap or pcapng) and, for\n"
    "  each direction, writes the audio a receiver would play and a summary.\n"
    "  --out PREFIX       write PREFIX.SRCPORT-DSTPORT.wav (default: the capture's path)\n"
    "  --plot FILE        draw levels and waveforms of both ends into FILE (PNG, gnuplot)\n"
    "  --port N           only datagrams to or from UDP port N (repeatable)\n"
    "  --max-minutes M    stop writing audio after M minutes of all WAVs together\n"
    "                     (default 240, about 460 MB)\n"
    "  --help             this text\n"
    "  Gaps of up to 2 s are concealed; a longer gap or a timestamp jump starts a\n"
    "  new segment of the WAV and is reported, never filled with silence.\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

struct Direction {
    const CWireStream* stream = nullptr;
    CStreamDecoder::Result audio;
    CCallData::Series levels;  // speech level of the decoded audio
    std::string wav, envelope;
};

bool CopyFile(const std::string& from, const std::string& to, std::string& error)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out) {
        error = "cannot copy " + from + " to " + to;
        return false;
    }
    out << in.rdbuf();
    return true;
}

// gnuplot gives up on a plot whose file holds no point, as that of a
// direction nobody sent holds: such a file gets level 0 over the call.
bool WriteSeriesOrZero(const std::string& path, const CCallData::Series& series, double seconds, std::string& error)
{
    if (!series.empty())
        return CCallData::WriteSeries(path, series, error);
    return CCallData::WriteSeries(path, {{0.0, 0u}, {seconds, 0u}}, error);
}

bool WriteEnvelopeOf(const Direction* dir, const std::string& path, double seconds, std::string& error)
{
    if (dir != nullptr && dir->audio.samples > 0)
        return CopyFile(dir->envelope, path, error);
    std::ofstream out(path);
    out << "0 0 0\n" << seconds << " 0 0\n";
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WritePlotData(const std::string& prefix, const Direction& out, const Direction* in, double origin,
                   double seconds, std::string& error)
{
    CCallData::Series sent;
    for (const auto& level : out.stream->Levels())
        sent.emplace_back(level.first - origin, level.second);
    // In time order: a capture's records need not be, and gnuplot's steps
    // would draw a line back from a late one.
    std::stable_sort(sent.begin(), sent.end(),
                     [](const std::pair<double, unsigned>& a, const std::pair<double, unsigned>& b) {
                         return a.first < b.first;
                     });
    return WriteSeriesOrZero(prefix + ".txlevel.dat", sent, seconds, error) &&
           WriteSeriesOrZero(prefix + ".rxlevel.dat", in ? in->levels : CCallData::Series(), seconds, error) &&
           WriteEnvelopeOf(&out, prefix + ".txwave.dat", seconds, error) &&
           WriteEnvelopeOf(in, prefix + ".rxwave.dat", seconds, error);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pcapPath, prefix, plot;
    std::set<int> ports;
    double maxMinutes = 240;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--out" && i + 1 < argc)
            prefix = argv[++i];
        else if (a == "--plot" && i + 1 < argc)
            plot = argv[++i];
        else if (a == "--port" && i + 1 < argc)
            ports.insert(std::atoi(argv[++i]));
        else if (a == "--max-minutes" && i + 1 < argc) {
            maxMinutes = std::atof(argv[++i]);
            if (!(maxMinutes >= 0 && maxMinutes <= 1e6))
                return Usage();
        }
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
    CCaptureCall call;
    call.Read(reader, ports);
    std::printf("%s: %llu UDP datagrams (%llu not pairs of ours), %llu other packets\n", pcapPath.c_str(),
                static_cast<unsigned long long>(call.Datagrams()), static_cast<unsigned long long>(call.Others()),
                static_cast<unsigned long long>(reader.Skipped()));
    if (call.Streams().empty()) {
        std::fprintf(stderr, "wireaudio: no paired packets in %s\n", pcapPath.c_str());
        return 1;
    }

    std::vector<Direction> directions(call.Streams().size());
    double origin = call.Streams()[0]->FirstArrival();
    for (const auto& s : call.Streams())
        origin = std::min(origin, s->FirstArrival());
    std::set<std::string> names;
    int result = 0;
    uint64_t budget = static_cast<uint64_t>(maxMinutes * 60.0 * 16000.0);
    for (size_t k = 0; k < directions.size(); ++k) {
        Direction& dir = directions[k];
        dir.stream = call.Streams()[k].get();
        const CWireStream& s = *dir.stream;
        std::string name = prefix + "." + std::to_string(CCaptureCall::PortOf(s.Source())) + "-" +
                           std::to_string(CCaptureCall::PortOf(s.Destination()));
        if (!names.insert(name).second) {
            char ssrc[16];
            std::snprintf(ssrc, sizeof ssrc, ".%08x", s.Ssrc());
            name += ssrc;
            names.insert(name);
        }
        dir.wav = name + ".wav";
        if (!plot.empty())
            dir.envelope = name + ".wave.dat";
        CWavSink sink(origin);
        if (!sink.Open(dir.wav, dir.envelope, error)) {
            std::fprintf(stderr, "wireaudio: %s\n", error.c_str());
            return 1;
        }
        if (!CStreamDecoder::Decode(s.Placed(), sink, dir.audio, budget)) {
            std::fprintf(stderr, "wireaudio: cannot create an Opus decoder\n");
            return 1;
        }
        if (!sink.Close(error)) {
            std::fprintf(stderr, "wireaudio: %s\n", error.c_str());
            result = 1;
        }
        dir.levels = sink.Levels();
        budget -= dir.audio.samples;
        const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
        std::printf("%s -> %s ssrc 0x%08x\n", s.Source().c_str(), s.Destination().c_str(), s.Ssrc());
        std::printf("  packets %llu frames %llu lost %llu not_sent %llu duplicate %llu reordered %llu "
                    "silence_descriptors %llu talk_spurts %llu\n",
                    u(s.Packets()), u(s.Frames().size()), u(s.Lost()), u(s.NotSent()), u(s.Duplicate()),
                    u(s.Reordered()), u(s.SilenceFrames()), u(s.TalkSpurts()));
        std::printf("  jitter %.2f ms (max %.2f ms), %.1f kbit/s of RTP over %.2f s\n", s.JitterMs(),
                    s.MaxJitterMs(), s.BitRate() / 1000.0, s.LastArrival() - s.FirstArrival());
        std::printf("  decoded %llu concealed %llu comfort_noise %llu undecodable %llu left_out %llu\n",
                    u(dir.audio.decoded), u(dir.audio.concealed), u(dir.audio.comfortNoise),
                    u(dir.audio.undecodable), u(dir.audio.outside));
        std::printf("  segments %llu skipped_gaps %llu (%.2f s not filled)\n", u(dir.audio.segments),
                    u(dir.audio.skippedGaps),
                    static_cast<double>(dir.audio.skippedSlots) * CStreamDecoder::kSlotSamples / 16000.0);
        std::printf("  wav %s (%.2f s)%s\n", dir.wav.c_str(), static_cast<double>(dir.audio.samples) / 16000.0,
                    dir.audio.limited ? ", cut at --max-minutes" : "");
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
            if (!WritePlotData(endPrefix, directions[e], reverse, origin, seconds, error)) {
                std::fprintf(stderr, "wireaudio: %s\n", error.c_str());
                return 1;
            }
            ends.push_back({s.Source(), endPrefix, seconds});
        }
        if (!CCallPlot::Draw(plot, ends, error)) {
            std::fprintf(stderr, "wireaudio: %s\n", error.c_str());
            return 1;
        }
        for (const Direction& dir : directions)
            std::remove(dir.envelope.c_str());
        std::printf("picture %s\n", plot.c_str());
    }
    return result;
}
