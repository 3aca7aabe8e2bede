#include "CVoiceCall.h"

#include <webrtc/voe_host.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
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
std::atomic<const char*> stopHow{"Ctrl-C"};

void OnStopRequest(const char* how)
{
    stopHow = how;
    stopRequested = true;
}

// The built-in signal without --duration: this long, in a loop.
constexpr double kLoopedSignalSeconds = 60.0;
// The live line says the peer is silent after this long without a datagram.
constexpr double kSilentShownSeconds = 3.0;
// Nothing valid from the peer this long after the start: a warning.
constexpr double kNothingValidWarnSeconds = 5.0;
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
    if (!options_.micDevice.empty() || options_.toneHz != 0)
        return true;
    micLoops_ = options_.micLoop;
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
    // Without an end in sight it loops.
    const bool open = options_.durationSeconds <= 0.0;
    micLoops_ = open;
    const CTestSignal signal(open ? kLoopedSignalSeconds : options_.durationSeconds + 1.0, ssrc_);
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
    // A microphone value that is a file (a WAV file named without .wav, or
    // another sound file) plays as a file; one that looks like a file but
    // is not there says so rather than looking for such a device.
    // "default" and indices stay devices even where a file has that name.
    const std::string& m = options_.micDevice;
    std::error_code ignored;
    if (!m.empty() && m != "default" && m.find_first_not_of("0123456789") != std::string::npos &&
        std::filesystem::is_regular_file(m, ignored)) {
        options_.micPath = options_.micDevice;
        options_.micDevice.clear();
    }
    if (!options_.micDevice.empty() && CSoundDevices::LooksLikeFile(options_.micDevice)) {
        error = options_.micDevice + ": no such file";
        return false;
    }
    if (!options_.speakerDevice.empty() && CSoundDevices::LooksLikeFile(options_.speakerDevice)) {
        error = "--speaker " + options_.speakerDevice + ": a recording needs a name ending in .wav";
        return false;
    }
    struct Choice {
        const char* option;
        const std::string& value;
        bool recording;
        CDeviceEntry& found;
    };
    for (const Choice& c : {Choice{"--mic", options_.micDevice, true, micDevice_},
                            Choice{"--speaker", options_.speakerDevice, false, speakerDevice_}}) {
        if (c.value.empty())
            continue;
        const std::vector<CDeviceEntry> list = CSoundDevices::List(c.recording);
        if (!CSoundDevices::HasSoundSystem(list)) {
            error = std::string(c.option) + " " + c.value + ": " + CSoundDevices::NoSoundSystemText();
            return false;
        }
        if (!CSoundDevices::Find(list, c.value, c.found, error)) {
            error = std::string(c.option) + " " + c.value + ": " + error;
            return false;
        }
    }
    std::string mic = !options_.micDevice.empty() ? micDevice_.name + " [" + micDevice_.id + "]"
                      : options_.toneHz != 0      ? "tone " + std::to_string(options_.toneHz) + " Hz"
                      : options_.micPath.empty()  ? "built-in test signal"
                                                  : "file " + options_.micPath;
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
    if (options_.toneHz != 0) {
        microphone = VoEHost::AddToneMicrophone(options_.toneHz, 8000);
        if (microphone < 0) {
            error = "the engine refused a tone of " + std::to_string(options_.toneHz) + " Hz as a microphone";
            return false;
        }
    } else if (options_.micDevice.empty()) {
        microphone = VoEHost::AddWavFileMicrophone(micPath_.c_str(), micLoops_);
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

    if (options_.codecPayloadType >= 0) {
        // The library takes the codec of this payload type from the
        // engine's list, with the list's rate: the payload type is all that
        // a caller chooses.
        CodecInst codec{};
        codec.pltype = options_.codecPayloadType;
        rc = engine_->SetSendCodec(channel_, codec);
        if (rc != RTV_OK) {
            error = "SetSendCodec(" + std::to_string(codec.pltype) + ") failed with " + std::to_string(rc);
            return false;
        }
    }
    CodecInst current{};
    engine_->GetSendCodec(channel_, &current);
    current.plname[sizeof current.plname - 1] = '\0';
    codecText_ = std::string(current.plname) + "/" + std::to_string(current.plfreq) + " pt " +
                 std::to_string(current.pltype) + " at " + std::to_string(current.rate) + " bit/s";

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
    // The peer's RTCP (its hang-up) never goes to the library.
    if (CRtcpBye::LooksLikeRtcp(data, length)) {
        std::lock_guard<std::mutex> guard(facadeMutex_);
        ++controlReceived_;
        controlBytes_ += length;
        CByeInfo bye;
        if (hungUp_ || !peerSsrcKnown_ || CRtcpBye::Parse(data, length, peerSsrc_, bye) != CByeResult::kBye) {
            ++controlIgnored_;
            return;
        }
        hungUp_ = true;
        bye_ = bye;
        {
            std::lock_guard<std::mutex> wakeGuard(wakeMutex_);
            woken_ = true;
        }
        wake_.notify_all();
        return;
    }
    CPairInfo pair;
    const bool isPair = CWireMeter::ParsePair(data, length, pair);
    std::lock_guard<std::mutex> guard(facadeMutex_);
    if (isPair)
        receivedFrames_.Add(pair);
    if (engine_ == nullptr || channel_ < 0 || hungUp_)
        return;
    const int rc = engine_->ReceivePacket(channel_, data, static_cast<int>(length));
    if (rc == RTV_OK && isPair) {
        peerSsrc_ = pair.ssrc;
        peerSsrcKnown_ = true;
    }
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
    std::string ended;                // why, for "call ended:"
    bool soundDevices = false;
    webrtc::VoESoundStreamFaults soundFaults;

    double PairedKbps() const { return Kbps(sent.sent.WireBytes(), seconds); }
    double UnpairedKbps() const { return Kbps(sent.sent.WireBytesUnpaired(), seconds); }
};

CStatusFigures CVoiceCall::Figures(CUdpTransport& transport, double elapsed, unsigned level)
{
    receiveScale_ = std::max(receiveScale_, level);
    const CUdpTransport::SendFigures sent = transport.Sent();
    const CUdpTransport::ReceiveFigures received = transport.Received();
    const uint64_t receivedWire =
        received.bytes + received.datagrams * (CWireMeter::kIpv4Header + CWireMeter::kUdpHeader);
    // The rates cover the time from the newest earlier line at least a
    // second old to this one: never an empty window, also with a line a
    // second.
    history_.push_back({elapsed, sent.sent.WireBytes(), receivedWire});
    while (history_.size() > 2 && history_.back().t - history_[1].t >= 1.0)
        history_.erase(history_.begin());
    const Snapshot& then = history_.front();
    const double window = history_.back().t - then.t;

    CStatusFigures f;
    f.name = options_.name;
    if (!options_.micDevice.empty() || !options_.speakerDevice.empty()) {
        bool available;
        {
            std::lock_guard<std::mutex> guard(facadeMutex_);
            available = engine_ == nullptr || engine_->AudioDevicesAvailable() == 1;
        }
        f.devices = devicesText_ + (available ? "" : " [a device is unavailable]");
        webrtc::VoESoundStreamFaults faults;
        webrtc::VoEHost::GetSoundStreamFaults(faults);
        f.dropouts = static_cast<long long>(faults.underflows + faults.shortReads + faults.playoutDry);
    }
    f.sendLevel = sent.lastLevel;
    f.receiveLevel = level;
    f.receiveScale = receiveScale_;
    f.sentPackets = sent.sent.Datagrams();
    uint64_t control = 0;
    {
        std::lock_guard<std::mutex> guard(facadeMutex_);
        control = controlReceived_;
    }
    f.receivedPackets = received.datagrams - std::min(control, received.datagrams);
    f.sendKbps = Kbps(history_.back().sent - then.sent, window);
    f.receiveKbps = Kbps(history_.back().received - then.received, window);
    f.elapsed = options_.durationSeconds > 0.0 ? std::min(elapsed, options_.durationSeconds) : elapsed;
    f.total = options_.durationSeconds;
    f.peerSilentSeconds = silentSeconds_ >= kSilentShownSeconds ? silentSeconds_ : 0.0;
    return f;
}

void CVoiceCall::WarnNothingValid(const CUdpTransport& transport)
{
    const CUdpTransport::ReceiveFigures received = transport.Received();
    const std::string peer = transport.Peer().ToString();
    std::string text = options_.name + ": warning: ";
    if (received.datagrams == 0) {
        text += "nothing came from the peer " + peer + " in " + Fixed(kNothingValidWarnSeconds, 0) +
                " s (listening on " + transport.Local().ToString() + ")";
        if (!received.foreignSenders.empty()) {
            text += "; datagrams came from ";
            for (size_t i = 0; i < received.foreignSenders.size(); ++i)
                text += (i == 0 ? "" : ", ") + received.foreignSenders[i].ToString();
            text += " instead: is --remote right?";
        } else {
            text += "; is the peer running, and does it send to " + transport.Local().ToString() + "?";
        }
    } else {
        text += std::to_string(received.datagrams) + " datagrams came from the peer " + peer + " in " +
                Fixed(kNothingValidWarnSeconds, 0) +
                " s, none a voice packet that ReceivePacket took: is it a voicecall with the same --codec?";
    }
    std::fprintf(stderr, "voicecall: %s\n", text.c_str());
}

CVoiceCall::EndReason CVoiceCall::CarryCall(CUdpTransport& transport, Clock::time_point started,
                                            CStatusLine& status, CCallData::Series& receiveLevels)
{
    // The loop wakes only as often as someone looks: the live line and the
    // level series (GetSpeechLevel is the peak of the last 100 ms, so a
    // sample every 100 ms misses none); otherwise once a second for the
    // plain status line. A hang-up wakes it at once, a stop signal within
    // a quarter of a second.
    const auto period =
        std::chrono::milliseconds(CConsole::OutputIsTerminal() || !dataPrefix_.empty() ? 100 : 1000);
    const auto stopCheck = std::chrono::milliseconds(250);
    const bool limited = options_.durationSeconds > 0.0;
    const Clock::time_point end =
        limited ? started + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(options_.durationSeconds))
                : Clock::time_point::max();
    Clock::time_point next = started;
    bool warned = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const double elapsed = Seconds(now - started);
        unsigned level = 0;
        bool hungUp = false;
        uint64_t delivered = 0;
        {
            std::lock_guard<std::mutex> guard(facadeMutex_);
            level = static_cast<unsigned>(engine_->GetSpeechLevel(0));
            hungUp = hungUp_;
            delivered = receiveCounts_.delivered;
        }
        receiveLevels.emplace_back(elapsed, level);
        const CUdpTransport::ReceiveFigures received = transport.Received();
        silentSeconds_ = Seconds(now - (received.datagrams > 0 ? std::max(received.lastFromPeer, started) : started));
        if (!warned && delivered == 0 && elapsed >= kNothingValidWarnSeconds) {
            status.Finish();
            WarnNothingValid(transport);
            warned = true;
        }
        status.Show(Figures(transport, elapsed, level));
        if (hungUp)
            return EndReason::kHungUp;
        if (StopRequested())
            return EndReason::kInterrupted;
        if (limited && now >= end)
            return EndReason::kDuration;
        if (options_.endWhenSilentSeconds > 0.0 && silentSeconds_ >= options_.endWhenSilentSeconds)
            return EndReason::kPeerSilent;
        // On the grid of the start; a late wake skips what it missed.
        while (next <= now)
            next += period;
        const Clock::time_point until = std::min(next, end);
        std::unique_lock<std::mutex> lock(wakeMutex_);
        while (!woken_ && !StopRequested() && Clock::now() < until)
            wake_.wait_until(lock, std::min(until, Clock::now() + stopCheck));
    }
}

std::string CVoiceCall::EndText(EndReason reason) const
{
    switch (reason) {
    case EndReason::kHungUp: {
        const std::string who = bye_.name.empty() ? "the peer" : bye_.name;
        return "hung up by " + who + (bye_.reason.empty() ? "" : " (" + bye_.reason + ")");
    }
    case EndReason::kInterrupted:
        return std::string("interrupted (") + stopHow.load() + ")";
    case EndReason::kPeerSilent:
        return "peer silent (nothing for " + Fixed(silentSeconds_, 1) + " s)";
    case EndReason::kDuration:
        break;
    }
    return "duration reached";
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
    if (o.received.foreign + o.received.oversized > 0) {
        std::string senders;
        for (const CSocketAddress& a : o.received.foreignSenders)
            senders += (senders.empty() ? "" : ", ") + a.ToString();
        if (o.received.foreignSenders.size() == CUdpTransport::ReceiveFigures::kForeignKept)
            senders += ", ...";
        std::fprintf(r, "; ignored %llu from other senders%s, %llu oversized", u(o.received.foreign),
                     senders.empty() ? "" : (" (" + senders + ")").c_str(), u(o.received.oversized));
    }
    if (controlReceived_ > 0 && controlIgnored_ == 0)
        std::fprintf(r, "; RTCP %llu (the hang-up)", u(controlReceived_));
    else if (controlReceived_ > 0)
        std::fprintf(r, "; RTCP %llu (%llu of them no hang-up of the peer's stream)", u(controlReceived_),
                     u(controlIgnored_));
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
    if (o.soundDevices)
        std::fprintf(r, "%s:   sound     dropouts %llu: underflows %llu, short reads %llu, playout dry %llu; "
                        "samples skipped %llu\n",
                     n, u(o.soundFaults.underflows + o.soundFaults.shortReads + o.soundFaults.playoutDry),
                     u(o.soundFaults.underflows), u(o.soundFaults.shortReads), u(o.soundFaults.playoutDry),
                     u(o.soundFaults.skippedSamples));
    if (!recordPath_.empty())
        std::fprintf(r, "%s:   recording %s\n", n, recordPath_.c_str());
    std::fprintf(r, "%s:   call ended: %s\n", n, o.ended.c_str());
}

int CVoiceCall::WriteData(const Outcome& o)
{
    std::vector<int16_t> captured, played;
    int rate = 0;
    std::string error;
    CWavFile::Read(micPath_, captured, rate, error);
    if (micLoops_)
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
        {"mic_loop", micLoops_ ? "1" : "0"},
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
    // Announced once the socket is bound: a port in use fails before.
    std::fprintf(report_, "%s: seed %llu, ssrc 0x%08x, %s -> %s, %s\n", options_.name.c_str(),
                 static_cast<unsigned long long>(seed_), ssrc_, transport.Local().ToString().c_str(),
                 transport.Peer().ToString().c_str(),
                 options_.durationSeconds > 0.0 ? (Fixed(options_.durationSeconds, 1) + " s").c_str()
                                                : "until hung up");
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

    CStatusLine status(CConsole::OutputIsTerminal(), options_.statusRow);
    CCallData::Series receiveLevels;
    const EndReason reason = CarryCall(transport, started, status, receiveLevels);

    // Stop sending first, then the network threads (which flush what the
    // simulated network still holds), then hang up unless the peer did;
    // statistics before the channel goes.
    {
        std::lock_guard<std::mutex> guard(facadeMutex_);
        engine_->StopSend(channel_);
        sending_ = false;
    }
    Outcome outcome;
    outcome.seconds = Seconds(Clock::now() - started);
    outcome.startUnix = startUnix;
    transport.Stop();
    if (reason != EndReason::kHungUp) {
        const std::string why = reason == EndReason::kInterrupted ? std::string(stopHow.load())
                                : reason == EndReason::kPeerSilent ? "peer silent"
                                                                   : "duration reached";
        transport.SendControl(CRtcpBye::Build(ssrc_, options_.name, why));
    }
    outcome.haveStats = webrtc::VoEHost::GetChannelStats(channel_, outcome.stats) == 0;
    {
        // Pairs of a stream the engine did not play (another sender at the
        // peer's address) say nothing about the call's frames.
        std::lock_guard<std::mutex> guard(facadeMutex_);
        if (outcome.haveStats && outcome.stats.streamLatched != 0)
            receivedFrames_.SelectStream(outcome.stats.streamSsrc);
        outcome.frames = receivedFrames_.Figures();
    }
    // The last live line with the final counts, as the summary has them.
    status.Show(Figures(transport, outcome.seconds, 0), true);
    status.Finish();
    TearDownEngine();
    if (reason == EndReason::kHungUp)
        std::fprintf(report_, "%s: %s hung up%s\n", options_.name.c_str(),
                     bye_.name.empty() ? "the peer" : bye_.name.c_str(),
                     bye_.reason.empty() ? "" : (" (" + bye_.reason + ")").c_str());
    outcome.ended = EndText(reason);
    outcome.soundDevices = !options_.micDevice.empty() || !options_.speakerDevice.empty();
    webrtc::VoEHost::GetSoundStreamFaults(outcome.soundFaults);

    outcome.sent = transport.Sent();
    outcome.received = transport.Received();
    // Voice datagrams only: the peer's RTCP is told apart.
    outcome.received.datagrams -= std::min(controlReceived_, outcome.received.datagrams);
    outcome.received.bytes -= std::min(controlBytes_, outcome.received.bytes);
    for (const auto& e : transport.SendEvents())
        outcome.sendLevels.emplace_back(e.seconds - eventOffset, e.level);
    outcome.receiveLevels = receiveLevels;
    PrintSummary(outcome);
    const int result = dataPrefix_.empty() ? 0 : WriteData(outcome);
    std::fflush(report_);
    return result;
}
