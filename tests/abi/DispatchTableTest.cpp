// Every operation of the shipped library's IVoiceEngine, reached by its slot
// in the dispatch table with the fake voice engine loaded in place of the
// real one: the constant slots give their constant whatever the arguments,
// and each forwarding slot reaches the engine operation it is named after,
// as the fake's record of voice-engine calls shows. On 32-bit Windows each
// call also checks that the operation took exactly its table's arguments off
// the stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SlotCall.h"
#include "fake/DropInHarness.h"

namespace {

using slots::Shape;
using Calls = std::vector<std::string>;

// The engine under test and what the application's side sees of it.
struct Harness {
    IVoiceEngine* engine = nullptr;
    fake::RecordingVoiceTransport transport;
    CodecInst codecOut{};
};

// The main channel the fake hands out at set-up; the next one is 4.
constexpr int kMainChannel = 3;

// A paired packet as the other end sends it.
constexpr unsigned char kPair[] = {
    0x90, 0x67, 0x00, 0x01,  // V=2, X=1, CC=0 | M=0, PT=103 | sequence number 1
    0x00, 0x00, 0x01, 0xE0,  // timestamp 480
    0x11, 0x22, 0x33, 0x44,  // SSRC
    0x00, 0x02, 0x00, 0x10,  // pair word: first frame 2 bytes | pair level 16
    0xA1, 0xA2, 0xB1, 0xB2,  // first frame (2 bytes) | second frame...
    0xB3,                    // ...(3 bytes)
};

// The pair above split again: 12-byte header + 2 and + 3 bytes.
const Calls kPairDelivered = {"VoENetwork::ReceivedRTPPacket(8,14)", "VoENetwork::ReceivedRTPPacket(8,15)"};

// The default codec selection with the fake's codec list (103 is entry 3):
// a reading pass over the whole list, then a search up to 103.
Calls DefaultCodecReads() {
    return {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)",
            "VoECodec::GetCodec(2)",   "VoECodec::GetCodec(3)", "VoECodec::GetCodec(0)",
            "VoECodec::GetCodec(1)",   "VoECodec::GetCodec(2)", "VoECodec::GetCodec(3)"};
}

Calls Concat(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Step = void (*)(Harness&);

struct SlotRow {
    int slot;
    const char* name;
    Shape shape;
    std::vector<int> ints;  // the int arguments; pointers come from the harness
    int expected;
    Calls calls;             // voice-engine calls made by the slot, in order
    Step prepare = nullptr;  // before the call, its own calls not checked
    Step check = nullptr;    // after the call: effects not seen in the calls
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const SlotRow& row, std::ostream* os) { *os << "slot " << row.slot << " " << row.name; }

void BothDevicesAvailable(Harness&) {
    fake::Control().SetOutValue("VoEHardware::GetRecordingDeviceStatus", 1);
    fake::Control().SetOutValue("VoEHardware::GetPlayoutDeviceStatus", 1);
}

void ExpectCurrentCodecIsDefault(Harness& h) {
    EXPECT_EQ(103, h.codecOut.pltype);
    EXPECT_EQ(15000, h.codecOut.rate);
    EXPECT_STREQ("ISAC", h.codecOut.plname);
}

void ExpectCurrentCodecIsPcma(Harness& h) {
    CodecInst current{};
    EXPECT_EQ(RTV_OK, h.engine->GetSendCodec(0, &current));
    EXPECT_EQ(8, current.pltype);
    EXPECT_EQ(64000, current.rate);
}

void ExpectSpeechLevelAsked(Harness& h) {
    fake::Control().ClearCalls();
    h.engine->GetSpeechLevel(1);
    EXPECT_EQ(Calls{"VoEVolumeControl::GetSpeechInputLevel()"}, fake::Control().Calls());
}

void ExpectPairPassesTheReceiveGate(Harness& h) {
    fake::Control().ClearCalls();
    EXPECT_EQ(RTV_OK, h.engine->ReceivePacket(8, kPair, sizeof kPair));
    EXPECT_EQ(kPairDelivered, fake::Control().Calls());
}

void StartSend(Harness& h) { ASSERT_EQ(RTV_OK, h.engine->StartSend(0)); }
void StartPlayout(Harness& h) { ASSERT_EQ(RTV_OK, h.engine->StartPlayout(kMainChannel)); }

void ExpectLocalSsrcInSentPair(Harness& h) {
    unsigned char frame[32] = {
        0x80, 0x67, 0x00, 0x07,  // V=2 | PT=103 | sequence number 7
        0x00, 0x00, 0x00, 0x00,  // timestamp
        0x01, 0x02, 0x03, 0x04,  // the voice engine's SSRC
    };
    std::memset(frame + 12, 0x55, sizeof frame - 12);  // 20 payload bytes
    fake::Control().DeliverPacket(kMainChannel, frame, sizeof frame);
    fake::Control().DeliverPacket(kMainChannel, frame, sizeof frame);
    std::vector<fake::RecordingVoiceTransport::Packet> sent = h.transport.Packets();
    ASSERT_EQ(1u, sent.size());
    ASSERT_GE(sent[0].bytes.size(), 12u);
    EXPECT_EQ((std::vector<unsigned char>{0xA1, 0xB2, 0xC3, 0xD4}),
              std::vector<unsigned char>(sent[0].bytes.begin() + 8, sent[0].bytes.begin() + 12));
}

std::vector<SlotRow> Rows() {
    return {
        {0, "Init", Shape::Int2, {7, -9}, RTV_OK, Concat({"VoEBase::Init()"}, DefaultCodecReads())},
        {1, "Terminate", Shape::None, {}, RTV_OK,
         {"VoEBase::Release()", "VoEAudioProcessing::Release()", "VoECodec::Release()",
          "VoEExternalMedia::Release()", "VoEFile::Release()", "VoEHardware::Release()",
          "VoENetwork::Release()", "VoEVolumeControl::Release()", "VoiceEngine::Delete(1)"}},
        {2, "Reserved02", Shape::Int, {-1}, 0, {}},
        {3, "Reserved03", Shape::None, {}, 0, {}},
        {4, "SetAgcStatus", Shape::Int, {1}, RTV_OK, {"VoEAudioProcessing::SetAgcStatus(1,0)"}},
        {5, "GetAgcStatus", Shape::None, {}, 1, {"VoEAudioProcessing::GetAgcStatus()"},
         [](Harness&) { fake::Control().SetOutValue("VoEAudioProcessing::GetAgcStatus", 1); }},
        {6, "SetVADStatus", Shape::Int, {5}, RTV_OK, {"VoECodec::SetVADStatus(3,1,0,0)"}},
        {7, "GetVADStatus", Shape::None, {}, 1, {"VoECodec::GetVADStatus(3)"},
         [](Harness&) { fake::Control().SetOutValue("VoECodec::GetVADStatus", 1); }},
        {8, "SetEcStatus", Shape::Int, {2}, RTV_OK, {"VoEAudioProcessing::SetEcStatus(1,0)"}},
        {9, "GetEcStatus", Shape::None, {}, 1, {"VoEAudioProcessing::GetEcStatus()"},
         [](Harness&) { fake::Control().SetOutValue("VoEAudioProcessing::GetEcStatus", 1); }},
        {10, "Reserved10", Shape::Int, {0x7fffffff}, 0, {}},
        {11, "Reserved11", Shape::None, {}, 0, {}},
        {12, "Reserved12", Shape::None, {}, 0, {}},
        {13, "SetNsStatus", Shape::Int, {0}, RTV_OK, {"VoEAudioProcessing::SetNsStatus(0,0)"}},
        {14, "Reserved14", Shape::None, {}, 1, {}},
        {15, "Reserved15", Shape::Int, {-5}, 0, {}},
        {16, "Reserved16", Shape::None, {}, 0, {}},
        {17, "CreateChannel", Shape::None, {}, 4,
         Concat(Concat({"VoEBase::CreateChannel()"}, DefaultCodecReads()), {"VoECodec::SetSendCodec(4,103/15000)"})},
        {18, "CreateExtraChannel", Shape::None, {}, 4,
         {"VoEBase::CreateChannel()", "VoENetwork::RegisterExternalTransport(4,transport)"}},
        // The stop and the deletion go to the main channel, the two
        // deregistrations to the argument.
        {19, "DeleteChannel", Shape::Int, {7}, RTV_OK,
         {"VoEBase::StopPlayout(3)", "VoEBase::StopSend(3)", "VoENetwork::DeRegisterExternalTransport(3)",
          "VoEExternalMedia::DeRegisterExternalMediaProcessing(7,2)", "VoENetwork::DeRegisterExternalTransport(7)",
          "VoEBase::DeleteChannel(3)"}},
        {20, "DeleteExtraChannel", Shape::Int, {5}, RTV_OK,
         {"VoEBase::StopPlayout(5)", "VoENetwork::DeRegisterExternalTransport(5)", "VoEBase::DeleteChannel(5)"}},
        {21, "GetReceiveCodec", Shape::IntCodecPtr, {9}, RTV_OK, {}, nullptr, ExpectCurrentCodecIsDefault},
        // ints[1] is the payload type of the CodecInst passed by value.
        {22, "SetReceiveCodec", Shape::IntCodec, {9, 8}, RTV_OK,
         {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)"}, nullptr,
         ExpectCurrentCodecIsPcma},
        {23, "SetSendCodec", Shape::IntCodec, {9, 8}, RTV_OK,
         {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)",
          "VoECodec::SetSendCodec(3,8/64000)"}},
        {24, "GetSendCodec", Shape::IntCodecPtr, {9}, RTV_OK, {}, nullptr, ExpectCurrentCodecIsDefault},
        {25, "StartPlayout", Shape::Int, {6}, RTV_OK, {"VoEBase::StartPlayout(6)"}},
        {26, "StartSend", Shape::Int, {9}, RTV_OK,
         {"VoENetwork::RegisterExternalTransport(3,transport)", "VoEBase::StartSend(3)",
          "VoEExternalMedia::RegisterExternalMediaProcessing(3,2,tap)"}},
        {27, "SetSendBlocked", Shape::Int, {0}, RTV_OK, {}, nullptr, ExpectSpeechLevelAsked},
        {28, "SetReceiveBlocked", Shape::Int, {0}, RTV_OK, {}, nullptr, ExpectPairPassesTheReceiveGate},
        {29, "StopPlayout", Shape::Int, {6}, RTV_OK, {"VoEBase::StopPlayout(6)"}},
        {30, "StopSend", Shape::Int, {5}, RTV_OK,
         {"VoEBase::StopPlayout(5)", "VoEBase::StopSend(5)", "VoENetwork::DeRegisterExternalTransport(3)"}},
        {31, "Reserved31", Shape::Int2, {1, 2}, 0, {}},
        {32, "Reserved32", Shape::Int2, {-1, -2}, 0, {}},
        {33, "Reserved33", Shape::Int6, {1, 2, 3, 4, 5, 6}, 0, {}},
        {34, "SetAudioDevices", Shape::Int3, {2, 1, 99}, RTV_OK,
         {"VoEHardware::SetRecordingDevice(2,2)", "VoEHardware::SetPlayoutDevice(1)",
          "VoEHardware::GetRecordingDeviceStatus()", "VoEHardware::GetPlayoutDeviceStatus()"},
         BothDevicesAvailable},
        {35, "AudioDevicesAvailable", Shape::None, {}, 1,
         {"VoEHardware::GetRecordingDeviceStatus()", "VoEHardware::GetPlayoutDeviceStatus()"}, BothDevicesAvailable},
        {36, "Reserved36", Shape::None, {}, 0, {}},
        // Output level of the main channel, low 16 bits.
        {37, "GetSpeechLevel", Shape::Int, {0}, 0x0020, {"VoEVolumeControl::GetSpeechOutputLevel(3)"},
         [](Harness& h) {
             h.engine->SetSendBlocked(0);
             fake::Control().SetOutValue("VoEVolumeControl::GetSpeechOutputLevel", 0x10020);
         }},
        {38, "GetVolume", Shape::Int, {1}, 0xABCD, {"VoEVolumeControl::GetMicVolume()"},
         [](Harness&) { fake::Control().SetOutValue("VoEVolumeControl::GetMicVolume", 0x1ABCD); }},
        {39, "SetVolume", Shape::Int2, {200, 0}, RTV_OK, {"VoEVolumeControl::SetSpeakerVolume(200)"}},
        {40, "Reserved40", Shape::None, {}, 0, {}},
        {41, "Reserved41", Shape::Int2, {3, 4}, 0, {}},
        {42, "Reserved42", Shape::Int, {1}, 0, {}},
        {43, "Reserved43", Shape::Int, {-1}, 0, {}},
        {44, "Reserved44", Shape::None, {}, 0, {}},
        {45, "Reserved45", Shape::Int, {1}, 0, {}},
        {46, "Reserved46", Shape::Int, {0}, 0, {}},
        {47, "Reserved47", Shape::None, {}, 0, {}},
        {48, "Reserved48", Shape::None, {}, 0, {}},
        {49, "SetLocalSSRC", Shape::Int, {static_cast<int>(0xA1B2C3D4u)}, RTV_OK, {}, StartSend,
         ExpectLocalSsrcInSentPair},
        {50, "Reserved50", Shape::Int2, {1, 2}, 0, {}},
        {51, "Reserved51", Shape::Int2, {-7, 7}, 0, {}},
        {52, "Reserved52", Shape::Int2, {0, 0}, 0, {}},
        {53, "Reserved53", Shape::Int2, {9, 9}, 0, {}},
        {54, "ReceivePacket", Shape::IntDataInt, {8}, RTV_OK, kPairDelivered, StartPlayout},
        {55, "Reserved55", Shape::None, {}, 0, {}},
    };
}

// Each row on a fresh façade: created through the export, started, with the
// main channel created, then the one slot called.
class DispatchTableTest : public ::testing::TestWithParam<SlotRow> {
protected:
    void SetUp() override {
        fake::Control().Reset();
        fake::Control().SetNextChannel(kMainChannel);
        ASSERT_EQ(1, CreateIVoiceEngine(&h_.transport, &h_.engine));
        ASSERT_EQ(RTV_OK, h_.engine->Init(0, 0));
        ASSERT_EQ("", fake::FakeNotReachedReason());
        ASSERT_EQ(kMainChannel, h_.engine->CreateChannel());
    }

    void TearDown() override {
        if (h_.engine != nullptr) DestroyIVoiceEngine(h_.engine);
        // Whatever the slot did, teardown releases everything and never uses
        // the voice engine after deleting it.
        EXPECT_FALSE(fake::Control().EngineExists());
        EXPECT_EQ(0, fake::Control().OutstandingReferences());
        EXPECT_TRUE(fake::Control().CallsStartingWith("USE_AFTER").empty());
        fake::Control().Reset();
    }

    Harness h_;
};

TEST_P(DispatchTableTest, SlotGivesItsResultAndReachesItsEngineOperation) {
    const SlotRow& row = GetParam();
    if (row.prepare != nullptr) row.prepare(h_);
    if (HasFatalFailure()) return;
    fake::Control().ClearCalls();

    slots::SlotArgs args;
    args.ints = row.ints;
    args.codecOut = &h_.codecOut;
    if (row.shape == Shape::IntCodec) {
        // Only the payload type may matter; the rest disagrees with the list.
        std::memset(&args.codecIn, 0x5A, sizeof args.codecIn);
        args.codecIn.pltype = row.ints.at(1);
    }
    args.data = kPair;
    args.length = sizeof kPair;

    slots::SlotResult out = slots::CallSlot(h_.engine, row.slot, row.shape, args);
    EXPECT_EQ(out.expectedPopped, out.popped) << "the operation's parameters differ from its slot's";
    EXPECT_EQ(row.expected, out.result);
    EXPECT_EQ(row.calls, fake::Control().Calls());
    if (row.check != nullptr) row.check(h_);
}

INSTANTIATE_TEST_SUITE_P(AllSlots, DispatchTableTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<SlotRow>& info) {
                             return "Slot" + std::to_string(info.param.slot) + "_" + info.param.name;
                         });

// The same slots on a façade that has no engine yet (created, never
// started): none of them may reach for the missing engine. Init is left out,
// as it creates the engine.
class SlotWithoutEngineTest : public ::testing::TestWithParam<SlotRow> {
protected:
    void SetUp() override {
        fake::Control().Reset();
        ASSERT_EQ(1, CreateIVoiceEngine(&h_.transport, &h_.engine));
    }
    void TearDown() override {
        DestroyIVoiceEngine(h_.engine);
        fake::Control().Reset();
    }
    Harness h_;
};

TEST_P(SlotWithoutEngineTest, TouchesNoVoiceEngine) {
    const SlotRow& row = GetParam();
    slots::SlotArgs args;
    args.ints = row.ints;
    args.codecOut = &h_.codecOut;
    args.codecIn.pltype = row.shape == Shape::IntCodec ? row.ints.at(1) : 0;
    args.data = kPair;
    args.length = sizeof kPair;

    slots::SlotResult out = slots::CallSlot(h_.engine, row.slot, row.shape, args);
    EXPECT_EQ(out.expectedPopped, out.popped);
    EXPECT_TRUE(fake::Control().Calls().empty());
    const std::string name = row.name;
    if (name == "Reserved50" || name == "Reserved51") {
        EXPECT_EQ(RTV_ERR_FAILED, out.result) << "handed to the engine when there is one";
    } else if (name.compare(0, 8, "Reserved") == 0 || name == "Terminate") {
        EXPECT_EQ(row.expected, out.result);
    } else {
        // A code of its own (10001) or, for a query, a zero value.
        EXPECT_TRUE(out.result == RTV_ERR_FAILED || out.result == 0) << out.result;
    }
}

std::vector<SlotRow> RowsAfterInit() {
    std::vector<SlotRow> rows = Rows();
    rows.erase(rows.begin());  // Init
    return rows;
}

INSTANTIATE_TEST_SUITE_P(AllSlots, SlotWithoutEngineTest, ::testing::ValuesIn(RowsAfterInit()),
                         [](const ::testing::TestParamInfo<SlotRow>& info) {
                             return "Slot" + std::to_string(info.param.slot) + "_" + info.param.name;
                         });

}  // namespace
