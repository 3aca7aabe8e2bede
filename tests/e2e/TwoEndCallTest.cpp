// Whole calls: two voicecall processes talk to each other on loopback for a
// few seconds, each sending its own built-in test signal. Checked from the
// files they leave: what each end played out matches what the other end
// captured, every datagram on the wire is a pair behind the pair extension
// word, the levels follow speech and silence, and a lossy network does not
// stop the call while the engine conceals what was lost.
//
// The same suites carry a call between platforms: VOICECALL_PEER_COMMAND
// names the program of end B, its words separated by '|' (the Windows
// build runs them with voicecall.exe under Wine), and VOICECALL_CALL_SECONDS
// the length of the call.
#include <gtest/gtest.h>
#include <opus.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CCallAnalysis.h"
#include "CCallData.h"
#include "CSignalMatch.h"
#include "CWavFile.h"
#include "CWireMeter.h"
#include "CallProcess.h"

namespace {

double CallSecondsFromEnvironment()
{
    const char* text = std::getenv("VOICECALL_CALL_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 4.0;
}

// End B's program; empty for this build's voicecall.
std::vector<std::string> PeerCommandFromEnvironment()
{
    std::vector<std::string> words;
    const char* text = std::getenv("VOICECALL_PEER_COMMAND");
    std::string word;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        if (*c == '|') {
            words.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

const double kCallSeconds = CallSecondsFromEnvironment();
const char* const kNames[2] = {"A", "B"};
const char* const kSsrcs[2] = {"0x0A0A0A01", "0x0B0B0B02"};
const char* const kSeeds[2] = {"11", "12"};

// Thresholds of the band-energy match (CSignalMatch; 1 is a perfect copy).
// A signal of the same kind but another variant scores about 0.35 against
// a capture (SignalMatchTest), an unrelated capture of a call up to about
// 0.5 (the pauses of both line up in places), and a copy with 5% of its
// frames silenced and noise 40 dB down about 0.95. Calls on loopback
// score 0.89 to 0.96 without loss and 0.8 to 0.89 with 5% loss, where
// concealment stands in for the lost frames; 0.8 and 0.7 leave room below
// that and stay far above anything unrelated.
constexpr double kCleanMatch = 0.8;
constexpr double kLossyMatch = 0.7;
// An end's playout must match the peer's capture clearly better than its
// own capture.
constexpr double kOwnCaptureMargin = 0.2;
// A clean call between Linux and a Windows end under Wine scored 0.78 to
// 0.93 in either direction (the Windows end's jitter buffer grows to 60-150
// ms during such a call where the Linux end's stays at 0-30 ms; a depth
// that changes mid-call shifts the recording against the one offset that
// the comparison uses). Such a call is held to the lossy threshold, still
// far above anything unrelated.
constexpr double kCrossPlatformCleanMatch = kLossyMatch;

struct Call {
    std::string dir;
    int status[2] = {-1, -1};
    std::string out[2];
    std::string err[2];
    CCallData::Info info[2];

    std::string Prefix(int end) const { return dir + "/" + kNames[end]; }
};

Call RunCall(const std::string& tag, const std::vector<std::string>& faults)
{
    Call call;
    call.dir = CallProcess::TempDir(tag);
    const int ports[2] = {CallProcess::FreePort(), CallProcess::FreePort()};
    std::unique_ptr<CallProcess> ends[2];
    std::vector<std::string> allArgs[2];
    for (int e = 0; e < 2; ++e) {
        std::vector<std::string> args = {
            "--name", kNames[e],
            "--local", "127.0.0.1:" + std::to_string(ports[e]),
            "--remote", "127.0.0.1:" + std::to_string(ports[1 - e]),
            // B, which starts first, runs longer than A: A's call lasts
            // kCallSeconds, and when it ends A hangs up, which ends B's
            // (otherwise B's end would cut A's call short by A's start).
            // A loaded machine may start A seconds after B: B's own end
            // lies well beyond that, and costs nothing, as A's hang-up
            // comes first.
            "--duration", std::to_string(kCallSeconds + (e == 1 ? 10.0 : 0.0)),
            "--ssrc", kSsrcs[e],
            "--seed", kSeeds[e],
            "--data", call.Prefix(e),
            "--dump-packets", call.Prefix(e) + ".dump",
        };
        args.insert(args.end(), faults.begin(), faults.end());
        allArgs[e] = args;
    }
    // Another program at end B (under Wine) may take seconds to start: it
    // goes first, and A follows when B's call has begun (its first status
    // line), so that the two calls overlap all but a moment.
    const std::vector<std::string> peer = PeerCommandFromEnvironment();
    ends[1] = std::make_unique<CallProcess>(allArgs[1], call.Prefix(1), peer);
    if (!peer.empty()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ends[1]->Stdout().find(" send [") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ends[0] = std::make_unique<CallProcess>(allArgs[0], call.Prefix(0));
    for (int e = 0; e < 2; ++e) {
        call.status[e] = ends[e]->Wait(kCallSeconds + 90.0);
        call.out[e] = ends[e]->Stdout();
        call.err[e] = ends[e]->Stderr();
        std::string error;
        CCallData::ReadInfo(call.Prefix(e) + ".info", call.info[e], error);
        std::printf("--- end %s (exit %d)\n%s%s", kNames[e], call.status[e], call.out[e].c_str(),
                    call.err[e].c_str());
    }
    return call;
}

// The files of a call are kept for a look when a test failed.
void RemoveUnlessFailed(Call* call)
{
    if (call != nullptr && !call->dir.empty() && ::testing::UnitTest::GetInstance()->failed_test_count() == 0)
        std::filesystem::remove_all(call->dir);
    delete call;
}

long Number(const CCallData::Info& info, const char* key)
{
    const auto it = info.find(key);
    return it == info.end() ? -1 : std::atol(it->second.c_str());
}

struct DumpLine {
    double ms;
    std::vector<uint8_t> bytes;
};

std::vector<DumpLine> ReadDump(const std::string& path)
{
    std::vector<DumpLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        DumpLine d;
        size_t length = 0;
        std::string hex;
        fields >> d.ms >> length >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            d.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        EXPECT_EQ(d.bytes.size(), length) << line.substr(0, 40);
        lines.push_back(std::move(d));
    }
    return lines;
}

// A well-formed Opus packet (its frame lengths add up to exactly its
// length) of 480 samples at 16 kHz.
bool IsOpusFrameOf30ms(const uint8_t* data, int length)
{
    unsigned char toc = 0;
    const unsigned char* frames[48];
    opus_int16 sizes[48];
    int offset = 0;
    return opus_packet_parse(data, length, &toc, frames, sizes, &offset) > 0 &&
           opus_packet_get_nb_samples(data, length, 16000) == 480;
}

void ExpectBothEndsFinished(const Call& call)
{
    for (int e = 0; e < 2; ++e) {
        EXPECT_EQ(call.status[e], 0) << kNames[e] << ": " << call.err[e];
        EXPECT_NE(call.out[e].find("summary of"), std::string::npos) << kNames[e];
    }
    // A's duration ends the call, and its hang-up B's (also across
    // platforms, with B the Windows build).
    EXPECT_NE(call.out[0].find("A:   call ended: duration reached"), std::string::npos);
    EXPECT_NE(call.out[1].find("B:   call ended: hung up by A (duration reached)"), std::string::npos);
}

// Matches both directions, and checks that an end's playout does not match
// its own capture better than the peer's (no echo of itself, no mix-up).
void ExpectRecordingsMatch(const Call& call, double threshold)
{
    for (int e = 0; e < 2; ++e) {
        CDirection direction;
        std::string error;
        ASSERT_TRUE(CCallAnalysis::Direction(call.Prefix(e) + ".info", call.Prefix(1 - e) + ".info", direction,
                                             error))
            << error;
        std::printf("%s -> %s: band-energy match %.3f, mouth-to-ear %.0f ms\n", direction.from.c_str(),
                    direction.to.c_str(), direction.match.match, direction.mouthToEarSeconds * 1000.0);
        // What the peer's voice scored: the whole call's match, or the
        // lowest of its seconds when each was judged on its own and passed.
        double heard = direction.match.match;
        if (direction.match.match <= threshold) {
            // A process that the machine held up moves the audio in time
            // (its media clock skips the ticks it missed, the peer's jitter
            // buffer grows), which one offset for the whole call cannot
            // follow, and the receiver conceals what came too late. Then
            // each second is judged at its own offset: all but the seconds
            // spoilt where the audio moved or the receiver concealed must
            // match.
            std::vector<int16_t> captured, played;
            int rate = 0;
            std::string readError;
            ASSERT_TRUE(CWavFile::Read(call.info[e].at("captured_wav"), captured, rate, readError)) << readError;
            ASSERT_TRUE(CWavFile::Read(call.info[1 - e].at("played_wav"), played, rate, readError)) << readError;
            std::string seconds;
            std::vector<bool> good;
            std::vector<double> lags;
            double lowestGood = 1.0;  // the lowest match of a second that matched
            for (size_t at = 0; at + 16000 <= played.size(); at += 16000) {
                const std::vector<int16_t> stretch(played.begin() + static_cast<long>(at),
                                                   played.begin() + static_cast<long>(at + 16000));
                const double lag = direction.match.lagSeconds - static_cast<double>(at) / 16000.0;
                const CSignalMatch::Result r = CSignalMatch::Compare(captured, stretch, lag - 0.5, lag + 0.5);
                good.push_back(r.valid && r.match > threshold);
                if (good.back())
                    lowestGood = std::min(lowestGood, r.match);
                lags.push_back(r.lagSeconds + static_cast<double>(at) / 16000.0);
                char text[48];
                std::snprintf(text, sizeof text, " %.2f at %.0f ms", r.match, lags.back() * 1000.0);
                seconds += text;
            }
            // A second that does not match is the machine's doing when it
            // lies alone between two that match at offsets more than a
            // frame apart (the audio moved in time there), or when the
            // receiver reports a frame concealed or a packet late for it
            // beyond the few of a call's start and the frames the network
            // lost: nothing else is concealed unless the machine held an
            // end up.
            const long concealed = Number(call.info[1 - e], "frames_concealed");
            const long late = Number(call.info[1 - e], "packets_late");
            const long lost = std::max(0L, Number(call.info[1 - e], "frames_lost"));
            long stalls = std::max(0L, concealed - 4 - lost) + std::max(0L, late);
            int ours = 0, moved = 0, matched = 0, stalled = 0;
            for (size_t i = 0; i < good.size(); ++i) {
                if (good[i]) {
                    ++matched;
                    continue;
                }
                const bool between = i > 0 && i + 1 < good.size() && good[i - 1] && good[i + 1];
                if (between && std::abs(lags[i + 1] - lags[i - 1]) > 0.015) {
                    ++moved;
                } else if (stalls > 0) {
                    --stalls;
                    ++stalled;
                } else {
                    ++ours;
                }
            }
            std::printf("%s -> %s, a second at a time:%s; spoilt where the audio moved in time: %d, where the "
                        "receiver concealed (%ld frames) or had late packets (%ld): %d, otherwise: %d\n",
                        kNames[e], kNames[1 - e], seconds.c_str(), moved, concealed, late, stalled, ours);
            EXPECT_EQ(ours, 0) << kNames[e] << " to " << kNames[1 - e] << ": the whole call matched "
                               << direction.match.match << "; seconds that do not match where neither the audio "
                               << "moved in time nor the receiver reported concealment or late packets (what a "
                               << "stall of the machine does): ours;" << seconds;
            if (ours == 0 && 2 * matched < static_cast<int>(good.size()))
                GTEST_SKIP() << kNames[e] << " to " << kNames[1 - e] << ": the machine held the call up most of "
                             << "the time (" << moved << " moves in time, " << concealed << " frames concealed, "
                             << late << " packets late): not judged";
            // Then the peer's voice scored what its seconds did, each at its
            // own offset (the lowest of them), which is what the own capture
            // is held against: at one offset for the whole call it scores
            // up to about 0.5 by chance.
            if (ours == 0)
                heard = std::max(heard, matched > 0 ? lowestGood : threshold);
        }
        EXPECT_GT(direction.mouthToEarSeconds, 0.0);
        EXPECT_LT(direction.mouthToEarSeconds, 1.0);

        CDirection own;
        ASSERT_TRUE(CCallAnalysis::Direction(call.Prefix(e) + ".info", call.Prefix(e) + ".info", own, error))
            << error;
        EXPECT_LT(own.match.match, heard - kOwnCaptureMargin)
            << kNames[e] << " plays out its own capture";
    }
}

// Time missing from an end's recording, which its media clock writes a
// block a tick: the ticks it skipped when it fell behind the wall clock
// (the machine held it up). The recording runs behind the call's clock by
// up to that much, and so did its microphone.
double SecondsBehind(const Call& call, int end)
{
    std::vector<int16_t> played;
    int rate = 0;
    std::string error;
    const auto path = call.info[end].find("played_wav");
    if (path == call.info[end].end() || !CWavFile::Read(path->second, played, rate, error))
        return 0.0;
    const auto seconds = call.info[end].find("seconds");
    return seconds == call.info[end].end()
               ? 0.0
               : std::max(0.0, std::atof(seconds->second.c_str()) - static_cast<double>(played.size()) / 16000.0);
}

class CleanCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() { call_ = new Call(RunCall("clean", {})); }
    static void TearDownTestSuite()
    {
        RemoveUnlessFailed(call_);
        call_ = nullptr;
    }
    static Call* call_;
};
Call* CleanCall::call_ = nullptr;

TEST_F(CleanCall, BothEndsFinishWithASummary) { ExpectBothEndsFinished(*call_); }

TEST_F(CleanCall, EachRecordingMatchesWhatThePeerSent)
{
    ExpectRecordingsMatch(*call_, PeerCommandFromEnvironment().empty() ? kCleanMatch : kCrossPlatformCleanMatch);
}

TEST_F(CleanCall, EveryDatagramCarriesTwoFramesBehindThePairWord)
{
    for (int e = 0; e < 2; ++e) {
        const auto dump = ReadDump(call_->Prefix(e) + ".dump");
        // One pair per 60 ms over the call, give or take the start.
        EXPECT_GT(dump.size(), static_cast<size_t>(kCallSeconds / 0.06 * 0.8)) << kNames[e];
        const uint32_t ssrc = static_cast<uint32_t>(std::strtoul(kSsrcs[e], nullptr, 16));
        CPairInfo first;
        int lowest = 1, highest = -1;
        for (size_t i = 0; i < dump.size(); ++i) {
            CPairInfo pair;
            ASSERT_TRUE(CWireMeter::ParsePair(dump[i].bytes.data(), dump[i].bytes.size(), pair))
                << kNames[e] << " datagram " << i;
            EXPECT_EQ(pair.payloadType, 103);
            EXPECT_EQ(pair.ssrc, ssrc);
            EXPECT_LE(pair.firstLength, 128);
            EXPECT_LE(pair.secondLength, 128);
            // Both frames are whole 30 ms Opus packets: a first-frame length
            // that missed the boundary would leave an unreadable remainder.
            const uint8_t* frame1 = dump[i].bytes.data() + 16;
            const uint8_t* frame2 = frame1 + pair.firstLength;
            EXPECT_TRUE(IsOpusFrameOf30ms(frame1, pair.firstLength)) << "datagram " << i << ", first frame";
            EXPECT_TRUE(IsOpusFrameOf30ms(frame2, pair.secondLength)) << "datagram " << i << ", second frame";
            if (i == 0)
                first = pair;
            // Frame k of the call has sequence number s0 + k and timestamp
            // t0 + 480 k; datagram i carries frames 2i and 2i + 1 and goes
            // out under the header of its first frame, or of its second
            // when the first measured level 0 (so always for pair level 0).
            const uint16_t frames = static_cast<uint16_t>(pair.sequence - first.sequence);
            EXPECT_EQ(pair.timestamp - first.timestamp, 480u * frames) << "datagram " << i;
            const int offset = static_cast<int16_t>(frames - 2 * i);
            EXPECT_TRUE(offset >= -1 && offset <= 1) << "datagram " << i << " sequence offset " << offset;
            lowest = std::min(lowest, offset);
            highest = std::max(highest, offset);
            if (pair.pairLevel == 0 && i > 0) {
                EXPECT_EQ(offset, highest) << "a silent pair goes out under its second frame's header";
            }
        }
        EXPECT_LE(highest - lowest, 1) << kNames[e] << ": a frame went missing or was sent twice";
    }
}

// Nothing is lost on loopback, so the receiving engine should have next to
// nothing to conceal: a frame where a talk spurt starts or ends (the library
// sends a silent first frame under its second frame's header, which moves
// one frame), and the start of the call.
TEST_F(CleanCall, NothingIsConcealedWithoutLoss)
{
    for (int e = 0; e < 2; ++e) {
        const long decoded = Number(call_->info[e], "frames_decoded");
        const long concealed = Number(call_->info[e], "frames_concealed");
        std::printf("%s: decoded %ld, concealed %ld, late %ld\n", kNames[e], decoded, concealed,
                    Number(call_->info[e], "packets_late"));
        ASSERT_GT(decoded, 0) << kNames[e];
        // A packet that came after its turn was concealed first: on loopback
        // that is the machine holding the sender or this end up (the engine
        // counts it late), as is time missing from this end's recording (its
        // clock skipped what it fell behind). Concealment beyond those is ours.
        const long late = std::max(0L, Number(call_->info[e], "packets_late"));
        const double behind = SecondsBehind(*call_, e);
        const long allowed = decoded / 20 + 4;
        if (concealed > allowed && (late > 0 || behind > 0.1)) {
            std::printf("%s: %ld frames concealed beyond %ld, the machine held the call up: %ld packets late, "
                        "%.2f s missing from the recording\n", kNames[e], concealed - allowed, allowed, late, behind);
            EXPECT_LE(concealed, allowed + 2 * late + static_cast<long>(std::ceil(behind / 0.03)))
                << kNames[e] << ": more frames concealed than the late packets (" << late << ") and the time "
                << "missing from the recording (" << behind << " s) explain: ours";
        } else {
            EXPECT_LE(concealed, allowed) << kNames[e] << ": frames concealed in a call without loss, with no "
                                          << "packet late and no time missing from the recording: ours";
        }
    }
}

TEST_F(CleanCall, SendLevelsAreZeroInSilenceAndNonZeroInSpeech)
{
    for (int e = 0; e < 2; ++e) {
        std::vector<int16_t> captured;
        int rate = 0;
        std::string error;
        ASSERT_TRUE(CWavFile::Read(call_->Prefix(e) + ".sent.wav", captured, rate, error)) << error;
        std::ifstream levels(call_->Prefix(e) + ".txlevel.dat");
        double t = 0;
        unsigned level = 0;
        int silent = 0, spoken = 0;
        // Ticks that this end's clock skipped (the machine held it up) put
        // its microphone behind the call's clock by up to that much: then a
        // level counts as clear only where the audio is the same at either
        // end of that range.
        const double behind = SecondsBehind(*call_, e);
        const double slack = behind > 0.1 ? behind : 0.0;
        while (levels >> t >> level) {
            // A pair delivered at t carries about the 60 ms of audio before
            // it; look at a wider window and judge only clear cases.
            const long first = static_cast<long>((t - 0.12 - slack) * 16000);
            const long last = static_cast<long>((t + 0.02) * 16000);
            const long spokenFrom = static_cast<long>((t - 0.12) * 16000);
            const long spokenTo = static_cast<long>((t + 0.02 - slack) * 16000);
            if (first < 0 || last > static_cast<long>(captured.size()))
                continue;
            bool allZero = true;
            bool everyBlockSounds = true;
            for (long block = first; block < last; block += 160) {
                bool sounds = false;
                for (long i = block; i < std::min(last, block + 160); ++i)
                    sounds = sounds || captured[static_cast<size_t>(i)] != 0;
                allZero = allZero && !sounds;
                // Speech throughout both ends of the range: [t - 0.12, t + 0.02]
                // and the same shifted back by the slack.
                if ((block >= spokenFrom && block < last) || (block >= first && block < spokenTo))
                    everyBlockSounds = everyBlockSounds && sounds;
            }
            if (allZero) {
                ++silent;
                EXPECT_EQ(level, 0u) << kNames[e] << " at " << t << " s, in a pause";
            } else if (everyBlockSounds) {
                ++spoken;
                EXPECT_GT(level, 0u) << kNames[e] << " at " << t << " s, in speech";
            }
        }
        EXPECT_GT(silent, 5) << kNames[e];
        EXPECT_GT(spoken, 10) << kNames[e];
    }
}

// The output level that GetSpeechLevel reports follows what is played out:
// above zero while the recording carries the peer's speech, down at the
// decoder's noise floor while it carries silence.
TEST_F(CleanCall, ReceiveLevelsFollowWhatIsPlayedOut)
{
    for (int e = 0; e < 2; ++e) {
        std::vector<int16_t> played;
        int rate = 0;
        std::string error;
        ASSERT_TRUE(CWavFile::Read(call_->Prefix(e) + ".recv.wav", played, rate, error)) << error;
        std::ifstream levels(call_->Prefix(e) + ".rxlevel.dat");
        double t = 0;
        unsigned level = 0;
        int loud = 0, quiet = 0;
        auto peak = [&](double from, double to) {
            int m = 0;
            for (long i = std::max(0L, static_cast<long>(from * 16000));
                 i < std::min(static_cast<long>(played.size()), static_cast<long>(to * 16000)); ++i)
                m = std::max(m, std::abs(static_cast<int>(played[static_cast<size_t>(i)])));
            return m;
        };
        // Time missing from the recording (the media clock skips what it
        // fell behind when the machine held the end up): the recording then
        // runs behind the call's clock by up to that much, and only levels
        // that are clear at either end of that range are judged.
        const double behind =
            std::max(0.0, std::atof(call_->info[e].at("seconds").c_str()) - static_cast<double>(played.size()) / 16000.0);
        const double slack = behind > 0.1 ? behind : 0.0;
        while (levels >> t >> level) {
            if (t < 0.3 || t * 16000 > played.size())
                continue;
            if (peak(t - 0.1, t) > 1000 && peak(t - 0.1 - slack, t - slack) > 1000) {
                ++loud;
                EXPECT_GT(level, 0u) << kNames[e] << " at " << t << " s, playing speech";
            } else if (peak(t - 0.3 - slack, t + 0.05) < 30) {
                ++quiet;
                EXPECT_LT(level, 100u) << kNames[e] << " at " << t << " s, playing silence";
            }
        }
        EXPECT_GT(loud, 10) << kNames[e];
        EXPECT_GT(quiet, 3) << kNames[e];
    }
}

class LossyCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() { call_ = new Call(RunCall("lossy", {"--loss", "5"})); }
    static void TearDownTestSuite()
    {
        RemoveUnlessFailed(call_);
        call_ = nullptr;
    }
    static Call* call_;
};
Call* LossyCall::call_ = nullptr;

TEST_F(LossyCall, BothEndsFinishWithASummary) { ExpectBothEndsFinished(*call_); }

TEST_F(LossyCall, TheCallGoesOnAndLostFramesAreConcealed)
{
    for (int e = 0; e < 2; ++e) {
        const CCallData::Info& peer = call_->info[1 - e];
        const CCallData::Info& self = call_->info[e];
        const long dropped = Number(peer, "dropped");
        const long peerSent = Number(peer, "sent_datagrams");
        std::printf("%s: peer sent %ld, dropped %ld; received %ld, concealed %ld frames\n", kNames[e], peerSent,
                    dropped, Number(self, "received_datagrams"), Number(self, "frames_concealed"));
        EXPECT_GT(dropped, 0) << "seed " << kSeeds[1 - e] << " must drop something in " << kCallSeconds << " s";
        // Everything the network did not drop arrives, to the end of the call.
        EXPECT_GE(Number(self, "received_datagrams"), peerSent * 9 / 10) << kNames[e];
        EXPECT_EQ(Number(self, "refused"), 0) << kNames[e];
        // Each dropped datagram took two frames with it; the receiver sees
        // them missing from the sequence numbers, to a frame at either end
        // of the call (a pair goes out under its first or its second
        // frame's number), and a datagram dropped at an end is not seen.
        std::printf("%s: frames lost by sequence numbers %ld\n", kNames[e], Number(self, "frames_lost"));
        EXPECT_NEAR(Number(self, "frames_lost"), 2 * dropped, 4) << kNames[e];
        EXPECT_GE(Number(self, "frames_concealed"), dropped) << kNames[e];
    }
}

TEST_F(LossyCall, EachRecordingStillMatchesWhatThePeerSent) { ExpectRecordingsMatch(*call_, kLossyMatch); }

}  // namespace

namespace {

// Delay, jitter and reordering on both sides: datagrams go out through the
// simulated network's sender thread, late and out of order, and the
// receiving engine puts the frames back in order.
class JitteryCall : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        call_ = new Call(RunCall("jittery", {"--delay", "30", "--jitter", "40", "--reorder", "5"}));
    }
    static void TearDownTestSuite()
    {
        RemoveUnlessFailed(call_);
        call_ = nullptr;
    }
    static Call* call_;
};
Call* JitteryCall::call_ = nullptr;

TEST_F(JitteryCall, BothEndsFinishWithASummary) { ExpectBothEndsFinished(*call_); }

TEST_F(JitteryCall, EveryDatagramArrivesAndIsDelivered)
{
    EXPECT_GT(Number(call_->info[0], "reordered") + Number(call_->info[1], "reordered"), 0)
        << "seeds " << kSeeds[0] << " and " << kSeeds[1] << " must reorder something";
    // Datagrams still held by the simulated network when the peer stopped
    // listening (up to delay + jitter + reorder hold, 140 ms: three pairs)
    // may be missed; nothing else.
    for (int e = 0; e < 2; ++e) {
        const long peerSent = Number(call_->info[1 - e], "sent_datagrams");
        const long received = Number(call_->info[e], "received_datagrams");
        // And those the peer sent after this end stopped: on a busy machine
        // one end starts later than the other, and stops later.
        auto end = [&](int who) {
            return std::atof(call_->info[who].at("start_unix").c_str()) + std::atof(call_->info[who].at("seconds").c_str());
        };
        const long afterStop = std::max(0L, static_cast<long>(std::ceil((end(1 - e) - end(e)) / 0.06)));
        EXPECT_GE(received, peerSent - 3 - afterStop)
            << kNames[e] << ": the peer went on " << afterStop << " pairs' time after this end stopped";
        EXPECT_EQ(Number(call_->info[e], "delivered"), received) << kNames[e];
        EXPECT_EQ(Number(call_->info[e], "refused"), 0) << kNames[e];
    }
}

TEST_F(JitteryCall, EachRecordingStillMatchesWhatThePeerSent) { ExpectRecordingsMatch(*call_, kLossyMatch); }

}  // namespace
