#include "CVoiceCall.h"

#include <webrtc/voe_host.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <thread>

#include "CCallData.h"
#include "CCallPlot.h"
#include "CConsole.h"
#include "CStatusLine.h"
#include "CTestSignal.h"
#include "CUdpTransport.h"
#include "CWavFile.h"
#include "CWireMeter.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double UnixNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Fixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

double Kbps(uint64_t bytes, double seconds)
{
    return seconds > 0.0 ? static_cast<double>(bytes) * 8.0 / seconds / 1000.0 : 0.0;
}

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

}  // namespace

namespace {
std::atomic<bool> stopRequested{false};

void OnStopRequest()
{
    stopRequested = true;
}
}  // namespace

void CVoiceCall::EndEarlyOnSignals()
{
    CConsole::OnStopRequest(OnStopRequest);
}

bool CVoiceCall::StopRequested()
{
    return stopRequested;
}

CVoiceCall::CVoiceCall(const CCallOptions& options) : options_(options) {}

int CVoiceCall::Fail(const std::string& message)
{
    std::fprintf(stderr, "voicecall: %s\n", message.c_str());
    return 1;
}

bool CVoiceCall::PrepareMicrophone(std::string& error)
{
    if (!options_.micDevice.empty())
        return true;
    if (!options_.micPath.empty()) {
        std::string reason;
        if (!CConsole::Readable(options_.micPath, reason)) {
            error = "microphone file " + options_.micPath + ": " + reason;
            return false;
        }
        micPath_ = options_.micPath;
        return true;
    }
    // The built-in signal depends on the SSRC, so that the two ends of a
    // call (which have different SSRCs) send different signals.
    const CTestSignal signal(options_.durationSeconds + 1.0, ssrc_);
    if (!options_.signalOut.empty()) {
        micPath_ = options_.signalOut;
    } else {
        if (!CConsole::MakeTemporaryFile("-signal.wav", micPath_, error))
            return false;
        micIsTemporary_ = true;
    }
    return CWavFile::Write(micPath_, signal.Samples(), CTestSignal::kSampleRate, error);
}

namespace {
// The engine's reason for refusing the last WAV file device.
std::string LastDeviceError()
{
    char why[512];
    webrtc::VoEHost::GetLastDeviceError(why, sizeof why);
    return why;
}
}  // namespace

bool CVoiceCall::PickSoundDevices(std::string& error)
{
    if (!options_.micDevice.empty() &&
        !CSoundDevices::Find(CSoundDevices::List(true), options_.micDevice, micDevice_, error))
        return false;
    if (!options_.speakerDevice.empty() &&
        !CSoundDevices::Find(CSoundDevices::List(false), options_.speakerDevice, speakerDevice_, error))
        return false;
    std::string mic = options_.micDevice.empty()
                          ? (options_.micPath.empty() ? "built-in test signal" : "file " + options_.micPath)
                          : micDevice_.name + " [" + micDevice_.id + "]";
    std::string speaker =
        options_.speakerDevice.empty()
            ? (options_.recordPath.empty() && dataPrefix_.empty() ? "discarded" : "recorded to a file")
            : speakerDevice_.name + " [" + speakerDevice_.id + "]";
    devicesText_ = "mic " + mic + ", speaker " + speaker;
    return true;
}

bool CVoiceCall::SetUpEngine(CUdpTransport& transport, std::string& error)
{
    using webrtc::VoEHost;
    VoEHost::ClearDevices();
    VoEHost::SetClockMode(webrtc::kClockRealTime);
    VoEHost::SetTicksPerWake(static_cast<unsigned int>(options_.wakeMs / 10));
    int microphone = -1, speaker = -1;
    if (options_.micDevice.empty()) {
        microphone = VoEHost::AddWavFileMicrophone(micPath_.c_str(), options_.micLoop);
        if (microphone < 0) {
            error = "the engine cannot play " + micPath_ + " as a microphone: " + LastDeviceError();
            return false;
        }
    }
    if (options_.speakerDevice.empty()) {
        speaker = recordPath_.empty() ? VoEHost::AddNullSpeaker() : VoEHost::AddWavFileSpeaker(recordPath_.c_str());
        if (speaker < 0) {
            error = "the engine cannot record into " + recordPath_ + ": " + LastDeviceError();
            return false;
        }
    }
    // Sound devices come after the registered ones: their index now.
    auto indexNow = [](bool recording, const CDeviceEntry& device) {
        for (const CDeviceEntry& d : CSoundDevices::List(recording))
            if (d.id == device.id)
                return d.index;
        return -1;
    };
    if (!options_.micDevice.empty() && (microphone = indexNow(true, micDevice_)) < 0) {
        error = "the microphone " + micDevice_.name + " is gone";
        return false;
    }
    if (!options_.speakerDevice.empty() && (speaker = indexNow(false, speakerDevice_)) < 0) {
        error = "the speaker " + speakerDevice_.name + " is gone";
        return false;
    }

    std::lock_guard<std::mutex> guard(facadeMutex_);
    const int holders = CreateIVoiceEngine(&transport, &engine_);
    if (engine_ == nullptr) {
        error = "CreateIVoiceEngine gave no engine";
        return false;
    }
    if (holders != 1) {
        error = "the library's engine is already in use in this process";
        return false;
    }
    int rc = engine_->Init(0, 0);
    if (rc != RTV_OK) {
        error = "Init failed with " + std::to_string(rc) +
                (rc == RTV_ERR_FAILED ? " (no voice engine could be created)" : "");
        return false;
    }
    channel_ = engine_->CreateChannel();
    if (channel_ < 0) {
        error = "CreateChannel failed with " + std::to_string(channel_);
        return false;
    }
    rc = engine_->SetAudioDevices(microphone, speaker, 0);
    if (rc != RTV_OK) {
        error = "SetAudioDevices(" + std::to_string(microphone) + ", " + std::to_string(speaker) +
                ") failed with " + std::to_string(rc) +
                (rc == RTV_ERR_DEVICES_UNAVAILABLE ? " (devices not available)" : "");
        return false;
    }
    struct Switch {
        const char* name;
        int (RTVOICE_METHOD IVoiceEngine::*set)(int);
        bool on;
    };
    const Switch switches[] = {
        {"echo control", &IVoiceEngine::SetEcStatus, options_.echoControl},
        {"noise suppression", &IVoiceEngine::SetNsStatus, options_.noiseSuppression},
        {"gain control", &IVoiceEngine::SetAgcStatus, options_.gainControl},
        {"voice activity detection", &IVoiceEngine::SetVADStatus, options_.voiceActivity},
    };
    for (const Switch& s : switches) {
        rc = (engine_->*s.set)(s.on ? 1 : 0);
        if (rc != RTV_OK) {
            error = std::string("the engine refused to switch ") + s.name + " " + OnOff(s.on) +
                    " (" + std::to_string(rc) + ")";
            return false;
        }
    }
    engine_->SetLocalSSRC(ssrc_);

    CodecInst codec{};
    if (options_.bitRate != 0) {
        // The library selects the codec by payload type from the engine's
        // list and sets its rate itself; the requested rate travels in the
        // record all the same and is checked against what is reported back.
        codec.pltype = 103;
        codec.rate = options_.bitRate;
        rc = engine_->SetSendCodec(channel_, codec);
        if (rc != RTV_OK) {
            error = "SetSendCodec(103) failed with " + std::to_string(rc);
            return false;
        }
    }
    CodecInst current{};
    engine_->GetSendCodec(channel_, &current);
    current.plname[sizeof current.plname - 1] = '\0';
    codecText_ = std::string(current.plname) + "/" + std::to_string(current.plfreq) + " pt " +
                 std::to_string(current.pltype) + " at " + std::to_string(current.rate) + " bit/s";
    if (options_.bitRate != 0 && current.rate != options_.bitRate)
        std::fprintf(report_, "%s: note: %d bit/s requested; the library applies %d bit/s for payload type 103\n",
                    options_.name.c_str(), options_.bitRate, current.rate);

    transport.StartReceiving([this](const uint8_t* data, size_t length) { OnDatagram(data, length); });
    rc = engine_->StartPlayout(channel_);
    if (rc != RTV_OK) {
        error = "StartPlayout failed with " + std::to_string(rc);
        return false;
    }
    rc = engine_->StartSend(channel_);
    if (rc != RTV_OK) {
        error = "StartSend failed with " + std::to_string(rc);
        return false;
    }
    sending_ = true;
    return true;
}

void CVoiceCall::OnDatagram(const uint8_t* data, size_t length)
{
    CPairInfo pair;
    const bool isPair = CWireMeter::ParsePair(data, length, pair);
    std::lock_guard<std::mutex> guard(facadeMutex_);
    if (isPair)
        receivedFrames_.Add(pair);
    if (engine_ == nullptr || channel_ < 0)
        return;
    const int rc = engine_->ReceivePacket(channel_, data, static_cast<int>(length));
    if (rc == RTV_OK)
        ++receiveCounts_.delivered;
    else if (rc == RTV_ERR_FAILED)
        ++receiveCounts_.refused;
    else
        ++receiveCounts_.other;
}

void CVoiceCall::TearDownEngine()
{
    std::lock_guard<std::mutex> guard(facadeMutex_);
    if (engine_ == nullptr)
        return;
    if (sending_)
        engine_->StopSend(channel_);
    sending_ = false;
    if (channel_ >= 0)
        engine_->DeleteChannel(channel_);
    channel_ = -1;
    engine_->Terminate();
    DestroyIVoiceEngine(engine_);
    engine_ = nullptr;
}

// Everything the summary and the data files tell about a finished call.
struct CVoiceCall::Outcome {
    double seconds = 0.0;    // from StartSend to StopSend
    double startUnix = 0.0;  // wall-clock time of StartSend
    CUdpTransport::SendFigures sent;
    CUdpTransport::ReceiveFigures received;
    bool haveStats = false;
    webrtc::VoEChannelStats stats{};
    CFrameSequence::Counts frames;  // of the stream the engine played
    CCallData::Series sendLevels;     // times since StartSend
    CCallData::Series receiveLevels;

    double PairedKbps() const { return Kbps(sent.sent.WireBytes(), seconds); }
    double UnpairedKbps() const { return Kbps(sent.sent.WireBytesUnpaired(), seconds); }
};

CCallData::Series CVoiceCall::CarryCall(CUdpTransport& transport, std::chrono::steady_clock::time_point started)
{
    CStatusLine status(CConsole::OutputIsTerminal(), options_.statusRow);
    CCallData::Series receiveLevels;
    unsigned receiveScale = 1;
    // Wire bytes a moment ago, for the rate over the last second.
    struct Snapshot {
        double t;
        uint64_t sent;
        uint64_t received;
    };
    std::vector<Snapshot> history;
    const auto total = std::chrono::duration<double>(options_.durationSeconds);
    // The loop wakes only as often as someone looks: the live line and the
    // level series (GetSpeechLevel is the peak of the last 100 ms, so a
    // sample every 100 ms misses none); otherwise once a second for the
    // plain status line. A stop signal is seen at the next wake.
    const auto period =
        std::chrono::milliseconds(CConsole::OutputIsTerminal() || !dataPrefix_.empty() ? 100 : 1000);
    const Clock::time_point end = started + std::chrono::duration_cast<Clock::duration>(total);
    Clock::time_point next = started;
    for (;;) {
        const double elapsed = Seconds(Clock::now() - started);
        unsigned level = 0;
        {
            std::lock_guard<std::mutex> guard(facadeMutex_);
            level = static_cast<unsigned>(engine_->GetSpeechLevel(0));
        }
        receiveLevels.emplace_back(elapsed, level);
        receiveScale = std::max(receiveScale, level);

        const CUdpTransport::SendFigures sent = transport.Sent();
        const CUdpTransport::ReceiveFigures received = transport.Received();
        const uint64_t receivedWire =
            received.bytes + received.datagrams * (CWireMeter::kIpv4Header + CWireMeter::kUdpHeader);
        history.push_back({elapsed, sent.sent.WireBytes(), receivedWire});
        size_t back = 0;
        while (back + 1 < history.size() && history.back().t - history[back].t > 1.0)
            ++back;
        history.erase(history.begin(), history.begin() + static_cast<long>(back));
        const Snapshot& then = history.front();
        const double window = history.back().t - then.t;

        CStatusFigures f;
        f.name = options_.name;
        if (!options_.micDevice.empty() || !options_.speakerDevice.empty()) {
            bool available;
            {
                std::lock_guard<std::mutex> guard(facadeMutex_);
                available = engine_->AudioDevicesAvailable() == 1;
            }
            f.devices = devicesText_ + (available ? "" : " [a device is unavailable]");
        }
        f.sendLevel = sent.lastLevel;
        f.receiveLevel = level;
        f.receiveScale = receiveScale;
        f.sentPackets = sent.sent.Datagrams();
        f.receivedPackets = received.datagrams;
        f.sendKbps = Kbps(history.back().sent - then.sent, window);
        f.receiveKbps = Kbps(history.back().received - then.received, window);
        f.elapsed = std::min(elapsed, options_.durationSeconds);
        f.total = options_.durationSeconds;
        status.Show(f);
        if (Clock::now() >= end || StopRequested())
            break;
        next += period;
        std::this_thread::sleep_until(std::min(next, end));
    }
    status.Finish();
    return receiveLevels;
}

void CVoiceCall::PrintSummary(const Outcome& o)
{
    const CWireMeter& meter = o.sent.sent;
    const uint64_t perDatagram = CWireMeter::kIpv4Header + CWireMeter::kUdpHeader + CWireMeter::kRtpHeader +
                                 CWireMeter::kPairWord;
    const double paired = o.PairedKbps();
    const double unpaired = o.UnpairedKbps();
    const double lossShare = o.sent.offered > 0 ? 100.0 * static_cast<double>(o.sent.dropped) /
                                                      static_cast<double>(o.sent.offered)
                                                : 0.0;
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const char* n = options_.name.c_str();
    FILE* r = report_;
    std::fprintf(r, "%s: summary of %.1f s, codec %s\n", n, o.seconds, codecText_.c_str());
    std::fprintf(r, "%s:   devices   %s\n", n, devicesText_.c_str());
    std::fprintf(r, "%s:   sent      %llu datagrams, %llu bytes (%llu pairs, %llu bytes of frames)\n", n,
                 u(meter.Datagrams()), u(meter.UdpPayloadBytes()), u(meter.Pairs()), u(meter.FramePayloadBytes()));
    std::fprintf(r, "%s:   wire      %.1f kbit/s with frame pairing (IPv4 20 + UDP 8 + RTP 12 + pair word 4 = "
                    "%llu bytes overhead per datagram)\n",
                 n, paired, u(perDatagram));
    std::fprintf(r, "%s:             %.1f kbit/s for the same frames one per packet (40 bytes overhead each); "
                    "pairing saves %.0f %%\n",
                 n, unpaired, unpaired > 0.0 ? 100.0 * (unpaired - paired) / unpaired : 0.0);
    std::fprintf(r, "%s:   faults    loss %.1f %% (%llu of %llu dropped), delay %d ms, jitter %d ms, %llu "
                    "reordered, seed %llu\n",
                 n, lossShare, u(o.sent.dropped), u(o.sent.offered), options_.delayMs, options_.jitterMs,
                 u(o.sent.reordered), u(seed_));
    const CFrameSequence::Counts frames = o.frames;
    std::fprintf(r, "%s:   received  %llu datagrams, %llu bytes; pairs delivered %llu; refused by "
                    "ReceivePacket %llu; frames lost on the way %llu, not sent %llu, duplicate %llu",
                 n, u(o.received.datagrams), u(o.received.bytes), u(receiveCounts_.delivered),
                 u(receiveCounts_.refused + receiveCounts_.other), u(frames.lost), u(frames.notSent),
                 u(frames.duplicate));
    if (o.received.foreign + o.received.oversized > 0)
        std::fprintf(r, "; ignored %llu from other senders, %llu oversized", u(o.received.foreign),
                     u(o.received.oversized));
    std::fprintf(r, "\n");
    if (o.haveStats)
        std::fprintf(r, "%s:   engine    packets %u, decoded %u, lost frames concealed %u, comfort noise %u, "
                        "late %u, duplicate %u, discarded %u, jitter buffer %u ms\n",
                     n, o.stats.packetsReceived, o.stats.framesDecoded, o.stats.framesConcealed,
                     o.stats.framesComfortNoise, o.stats.packetsLate, o.stats.packetsDuplicate,
                     o.stats.packetsDiscarded, o.stats.jitterBufferMs);
    else
        std::fprintf(r, "%s:   engine    no channel statistics available\n", n);
    std::fprintf(r, "%s:             (lost: frames the network dropped; not sent: the peer's pauses, which it "
                    "does not send with VAD on; concealed: frames the engine made up for missing ones; late: "
                    "frames that came after their playout time)\n",
                 n);
    std::fprintf(r, "%s:   processing echo control %s, noise suppression %s, gain control %s, VAD %s\n", n,
                 OnOff(options_.echoControl), OnOff(options_.noiseSuppression), OnOff(options_.gainControl),
                 OnOff(options_.voiceActivity));
    if (!recordPath_.empty())
        std::fprintf(r, "%s:   recording %s\n", n, recordPath_.c_str());
}

int CVoiceCall::WriteData(const Outcome& o)
{
    std::vector<int16_t> captured, played;
    int rate = 0;
    std::string error;
    CWavFile::Read(micPath_, captured, rate, error);
    if (options_.micLoop)
        captured = CWavFile::Looped(captured, static_cast<size_t>(o.seconds * 16000));
    if (!recordPath_.empty() && !CWavFile::Read(recordPath_, played, rate, error))
        std::fprintf(stderr, "voicecall: %s\n", error.c_str());
    const std::string& n = options_.name;
    const CCallData::Info info = {
        {"name", n},
        {"seed", std::to_string(seed_)},
        {"ssrc", std::to_string(ssrc_)},
        {"start_unix", Fixed(o.startUnix, 6)},
        {"seconds", Fixed(o.seconds, 3)},
        {"captured_wav", micIsTemporary_ ? "" : micPath_},
        {"mic_loop", options_.micLoop ? "1" : "0"},
        {"played_wav", recordPath_},
        {"sent_datagrams", std::to_string(o.sent.sent.Datagrams())},
        {"sent_pairs", std::to_string(o.sent.sent.Pairs())},
        {"sent_bytes", std::to_string(o.sent.sent.UdpPayloadBytes())},
        {"dropped", std::to_string(o.sent.dropped)},
        {"reordered", std::to_string(o.sent.reordered)},
        {"wire_kbps_paired", Fixed(o.PairedKbps(), 2)},
        {"wire_kbps_unpaired", Fixed(o.UnpairedKbps(), 2)},
        {"received_datagrams", std::to_string(o.received.datagrams)},
        {"delivered", std::to_string(receiveCounts_.delivered)},
        {"refused", std::to_string(receiveCounts_.refused + receiveCounts_.other)},
        {"frames_lost", std::to_string(o.frames.lost)},
        {"frames_not_sent", std::to_string(o.frames.notSent)},
        {"frames_duplicate", std::to_string(o.frames.duplicate)},
        {"frames_decoded", o.haveStats ? std::to_string(o.stats.framesDecoded) : "-1"},
        {"frames_concealed", o.haveStats ? std::to_string(o.stats.framesConcealed) : "-1"},
        {"packets_late", o.haveStats ? std::to_string(o.stats.packetsLate) : "-1"},
    };
    const bool written = CCallData::WriteSeries(dataPrefix_ + ".txlevel.dat", o.sendLevels, error) &&
                         CCallData::WriteSeries(dataPrefix_ + ".rxlevel.dat", o.receiveLevels, error) &&
                         CCallData::WriteEnvelope(dataPrefix_ + ".txwave.dat", captured, 0.0, error) &&
                         CCallData::WriteEnvelope(dataPrefix_ + ".rxwave.dat", played, 0.0, error) &&
                         CCallData::WriteInfo(dataPrefix_ + ".info", info, error);
    if (!written) {
        std::fprintf(stderr, "voicecall: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(report_, "%s:   data      %s.{info,txlevel.dat,rxlevel.dat,txwave.dat,rxwave.dat}\n", n.c_str(),
                 dataPrefix_.c_str());
    if (options_.plotPath.empty())
        return 0;
    if (!CCallPlot::Draw(options_.plotPath, {{n, dataPrefix_, o.seconds}}, error)) {
        std::fprintf(stderr, "voicecall: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(report_, "%s:   picture   %s\n", n.c_str(), options_.plotPath.c_str());
    return 0;
}

int CVoiceCall::Run()
{
    std::unique_ptr<FILE, int (*)(FILE*)> reportFile(nullptr, &std::fclose);
    if (!options_.summaryPath.empty()) {
        reportFile.reset(std::fopen(options_.summaryPath.c_str(), "w"));
        if (!reportFile)
            return Fail("cannot write " + options_.summaryPath + ": " + std::strerror(errno));
        report_ = reportFile.get();
    }
    seed_ = options_.seedGiven ? options_.seed
                               : (static_cast<uint64_t>(std::time(nullptr)) << 20) ^
                                     CConsole::ProcessId();
    std::mt19937_64 random(seed_);
    ssrc_ = options_.ssrcGiven ? options_.ssrc : static_cast<uint32_t>(random());
    const uint64_t faultSeed = random();
    std::fprintf(report_, "%s: seed %llu, ssrc 0x%08x, %s:%d -> %s:%d, %.1f s\n", options_.name.c_str(),
                static_cast<unsigned long long>(seed_), ssrc_, options_.local.address.c_str(),
                options_.local.port, options_.remote.address.c_str(), options_.remote.port,
                options_.durationSeconds);

    dataPrefix_ = options_.dataPrefix;
    if (dataPrefix_.empty() && !options_.plotPath.empty()) {
        dataPrefix_ = options_.plotPath;
        if (dataPrefix_.size() > 4 && dataPrefix_.compare(dataPrefix_.size() - 4, 4, ".png") == 0)
            dataPrefix_.resize(dataPrefix_.size() - 4);
    }
    std::string error;
    if (!PickSoundDevices(error))
        return Fail(error);
    std::fprintf(report_, "%s: devices %s\n", options_.name.c_str(), devicesText_.c_str());
    // With data files the captured audio is kept beside them for analysis.
    if (options_.micPath.empty() && options_.micDevice.empty() && options_.signalOut.empty() && !dataPrefix_.empty())
        options_.signalOut = dataPrefix_ + ".sent.wav";
    recordPath_ = options_.recordPath;
    if (recordPath_.empty() && options_.speakerDevice.empty() && !dataPrefix_.empty())
        recordPath_ = dataPrefix_ + ".recv.wav";

    if (!PrepareMicrophone(error))
        return Fail(error);
    struct TempFile {
        std::string path;
        ~TempFile()
        {
            if (!path.empty())
                std::remove(path.c_str());
        }
    } temporary{micIsTemporary_ ? micPath_ : std::string()};

    CFaultSettings faults;
    faults.lossPercent = options_.lossPercent;
    faults.delayMs = options_.delayMs;
    faults.jitterMs = options_.jitterMs;
    faults.reorderPercent = options_.reorderPercent;
    CUdpTransport transport(faults, faultSeed);
    if (!transport.Open(options_.local, options_.remote, error))
        return Fail(error);
    if (!options_.dumpPackets.empty() && !transport.DumpTo(options_.dumpPackets, error))
        return Fail(error);

    if (!SetUpEngine(transport, error)) {
        transport.Stop();
        TearDownEngine();
        return Fail(error);
    }
    const Clock::time_point started = Clock::now();
    const double startUnix = UnixNow();
    const double eventOffset = Seconds(started - transport.Opened());

    const CCallData::Series receiveLevels = CarryCall(transport, started);

    // Stop sending first, then the network threads (which flush what the
    // simulated network still holds); statistics before the channel goes.
    {
        std::lock_guard<std::mutex> guard(facadeMutex_);
        engine_->StopSend(channel_);
        sending_ = false;
    }
    Outcome outcome;
    outcome.seconds = Seconds(Clock::now() - started);
    outcome.startUnix = startUnix;
    transport.Stop();
    outcome.haveStats = webrtc::VoEHost::GetChannelStats(channel_, outcome.stats) == 0;
    {
        // Pairs of a stream the engine did not play (another sender at the
        // peer's address) say nothing about the call's frames.
        std::lock_guard<std::mutex> guard(facadeMutex_);
        if (outcome.haveStats && outcome.stats.streamLatched != 0)
            receivedFrames_.SelectStream(outcome.stats.streamSsrc);
        outcome.frames = receivedFrames_.Figures();
    }
    TearDownEngine();

    outcome.sent = transport.Sent();
    outcome.received = transport.Received();
    for (const auto& e : transport.SendEvents())
        outcome.sendLevels.emplace_back(e.seconds - eventOffset, e.level);
    outcome.receiveLevels = receiveLevels;
    PrintSummary(outcome);
    const int result = dataPrefix_.empty() ? 0 : WriteData(outcome);
    std::fflush(report_);
    return result;
}
