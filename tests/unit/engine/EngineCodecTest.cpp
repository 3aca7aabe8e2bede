// Codec selection: the default codec, lookups by payload type, the
// silence-descriptor length, and the reports of the current codec.
#include "unit/engine/EngineFixture.h"

namespace {

// PCMU 0, PCMA 8, CN 13, ISAC 103 (rate 32000 in the list).
const std::vector<webrtc::CodecInst> kDefaultList = fake::FakeControl::DefaultCodecs();

CodecInst Report(CKovoWebRtcEngine& engine) {
    CodecInst out;
    memset(&out, 0x5A, sizeof(out));
    EXPECT_EQ(engine.GetSendCodec(&out), RTV_OK);
    return out;
}

using CodecTest = EngineTest;

TEST_F(CodecTest, DefaultCodecIs103At10000ThenAt15000OnceAChannelExists) {
    Start();
    CodecInst reported = Report(*engine);
    EXPECT_EQ(reported.pltype, 103);
    EXPECT_STREQ(reported.plname, "ISAC");
    EXPECT_EQ(reported.plfreq, 16000);
    EXPECT_EQ(reported.pacsize, 480);
    EXPECT_EQ(reported.rate, 10000);
    EXPECT_EQ(engine->sidLength, 13);

    ASSERT_EQ(engine->CreateChannel(), 0);
    EXPECT_EQ(Report(*engine).rate, 15000);

    EXPECT_EQ(engine->SetSendCodec(Request(103)), RTV_OK);
    EXPECT_EQ(Report(*engine).rate, 10000);
}

TEST_F(CodecTest, SelectionReadsTheWholeListThenSearchesFromTheStart) {
    fake::Control().SetCodecs({kDefaultList[0], kDefaultList[3], kDefaultList[1]});
    Start();
    fake::Control().ClearCalls();
    EXPECT_EQ(engine->SelectDefaultCodec(), RTV_OK);
    EXPECT_EQ(CallsMade(), (Calls{"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)",
                                  "VoECodec::GetCodec(1)", "VoECodec::GetCodec(2)",
                                  "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)"}));
    EXPECT_EQ(engine->codec.pltype, 103);
}

TEST_F(CodecTest, ListWithout103LeavesTheLastEntryAsListed) {
    fake::Control().SetCodecs({kDefaultList[0], kDefaultList[1]});
    Start();
    CodecInst reported = Report(*engine);
    EXPECT_EQ(reported.pltype, 8);
    EXPECT_EQ(reported.rate, 64000);
    EXPECT_EQ(engine->sidLength, 0);

    ASSERT_EQ(engine->CreateChannel(), 0);
    reported = Report(*engine);
    EXPECT_EQ(reported.pltype, 8);
    EXPECT_EQ(reported.rate, 15000);
}

TEST_F(CodecTest, EmptyListSelectsNothingAndFindsNothing) {
    fake::Control().SetCodecs({});
    Start();
    EXPECT_EQ(engine->codec.pltype, 0);  // as constructed
    EXPECT_EQ(engine->SetSendCodec(Request(103)), RTV_ERR_FAILED);
    EXPECT_EQ(engine->sidLength, 0);
}

// An unreadable entry fails Init (reading pass) and lookups that reach it.
TEST_F(CodecTest, UnreadableEntries) {
    struct Row {
        const char* name;
        bool countMinusOne;  // NumOfCodecs answers -1 instead of the list size
        int failsAt;
        Calls initCodecCalls;
    };
    const Row rows[] = {
        {"first entry unreadable", false, 0,
         {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)"}},
        {"third entry unreadable", false, 2,
         {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)",
          "VoECodec::GetCodec(2)"}},
        // NumOfCodecs -1 reads as 65535 entries; the first index past the
        // list ends the reading pass. (Last: the count stays scripted.)
        {"count -1", true, -1,
         {"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)", "VoECodec::GetCodec(1)",
          "VoECodec::GetCodec(2)", "VoECodec::GetCodec(3)", "VoECodec::GetCodec(4)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Control().ClearCalls();
        if (row.countMinusOne) fake::Control().SetNumOfCodecs(-1);
        fake::Control().SetGetCodecFailsAt(row.failsAt);
        EXPECT_EQ(engine->Init(&application), RTV_ERR_FAILED);
        Calls calls = CallsMade();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "VoEBase::Init()");
        EXPECT_EQ(Calls(calls.begin() + 1, calls.end()), row.initCodecCalls);
    }
}

TEST_F(CodecTest, CountMinusOneStillFindsAPayloadTypeBeforeTheEnd) {
    Start();
    fake::Control().SetNumOfCodecs(-1);
    fake::Control().ClearCalls();
    EXPECT_EQ(engine->SetReceiveCodec(0, Request(8)), RTV_OK);
    EXPECT_EQ(CallsMade(), (Calls{"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)",
                                  "VoECodec::GetCodec(1)"}));
    EXPECT_EQ(engine->SetReceiveCodec(0, Request(99)), RTV_ERR_FAILED);
}

TEST_F(CodecTest, UnlistedPayloadTypeFailsAndLeavesTheLastEntry) {
    StartWithChannel(3);
    EXPECT_EQ(engine->SetSendCodec(Request(99)), RTV_ERR_FAILED);
    // The previously selected codec is lost, and the voice engine is not told.
    EXPECT_EQ(Report(*engine).pltype, 103);
    EXPECT_EQ(Report(*engine).rate, 32000);
    EXPECT_TRUE(fake::Control().CallsStartingWith("VoECodec::SetSendCodec").empty());
    EXPECT_EQ(engine->sidLength, 13);

    fake::Control().SetCodecs({kDefaultList[0], kDefaultList[1]});
    EXPECT_EQ(engine->SetSendCodec(Request(99)), RTV_ERR_FAILED);
    EXPECT_EQ(Report(*engine).pltype, 8);
}

TEST_F(CodecTest, OnlyThePayloadTypeOfTheRequestCounts) {
    StartWithChannel(3);
    CodecInst request;
    memset(&request, 0, sizeof(request));
    request.pltype = 0;
    strcpy(request.plname, "bogus");
    request.plfreq = 48000;
    request.pacsize = 7;
    request.rate = 1;
    EXPECT_EQ(engine->SetSendCodec(request), RTV_OK);
    CodecInst reported = Report(*engine);
    EXPECT_STREQ(reported.plname, "PCMU");
    EXPECT_EQ(reported.plfreq, 8000);
    EXPECT_EQ(reported.pacsize, 160);
    EXPECT_EQ(reported.rate, 64000);
    EXPECT_EQ(fake::Control().CallsStartingWith("VoECodec::SetSendCodec"),
              Calls{"VoECodec::SetSendCodec(3,0/64000)"});
}

// The silence-descriptor length follows payload types 103, 4 and 18 and
// survives the selection of any other.
TEST_F(CodecTest, SidLengthFollowsTheSelectedPayloadType) {
    fake::Control().SetCodecs({kDefaultList[0], MakeCodec(4, "G723", 8000, 240, 6300),
                               MakeCodec(18, "G729", 8000, 80, 8000), kDefaultList[3]});
    Start();
    struct Step {
        int pltype;
        int sidLength;
    };
    const Step steps[] = {{4, 4}, {0, 4}, {18, 2}, {0, 2}, {103, 13}, {99, 13}, {4, 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pltype);
        engine->SetSendCodec(Request(step.pltype));
        EXPECT_EQ(engine->sidLength, step.sidLength);
    }
}

// The voice engine hears of a send codec only for a main channel above 0.
TEST_F(CodecTest, SendCodecReachesTheVoiceEngineOnlyForAChannelAbove0) {
    struct Row {
        const char* name;
        int mainChannel;
        int voiceEngineResult;
        int result;
        Calls setCalls;
    };
    const Row rows[] = {
        {"channel 3 accepted", 3, 0, RTV_OK, {"VoECodec::SetSendCodec(3,103/10000)"}},
        {"channel 3 refused", 3, -1, RTV_ERR_STREAM, {"VoECodec::SetSendCodec(3,103/10000)"}},
        {"channel 0", 0, 0, RTV_OK, {}},
        {"no channel (-1)", -1, 0, RTV_OK, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        engine->mainChannel = row.mainChannel;
        engine->SetReceiveCodec(0, Request(0));
        fake::Control().SetResult("VoECodec::SetSendCodec", row.voiceEngineResult);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->SetSendCodec(Request(103)), row.result);
        EXPECT_EQ(fake::Control().CallsStartingWith("VoECodec::SetSendCodec"), row.setCalls);
        // The record changes even when the voice engine refuses.
        EXPECT_EQ(engine->codec.pltype, 103);
        fake::Control().SetResult("VoECodec::SetSendCodec", 0);
    }
}

TEST_F(CodecTest, ReceiveCodecChangesBothReportsAndNothingInTheVoiceEngine) {
    StartWithChannel(3);
    EXPECT_EQ(engine->SetReceiveCodec(5, Request(8)), RTV_OK);
    EXPECT_EQ(CallsMade(), (Calls{"VoECodec::NumOfCodecs()", "VoECodec::GetCodec(0)",
                                  "VoECodec::GetCodec(1)"}));
    EXPECT_EQ(Report(*engine).pltype, 8);
    for (int channel : {-1, 0, 3, 77}) {
        CodecInst out;
        memset(&out, 0, sizeof(out));
        EXPECT_EQ(engine->GetReceiveCodec(channel, &out), RTV_OK);
        EXPECT_EQ(out.pltype, 8);
        EXPECT_EQ(out.rate, 64000);
    }
}

TEST_F(CodecTest, NullDestinationWritesNothingAndFails) {
    Start();
    EXPECT_EQ(engine->GetSendCodec(nullptr), RTV_ERR_FAILED);
    EXPECT_EQ(engine->GetReceiveCodec(0, nullptr), RTV_ERR_FAILED);
}

// The name is copied up to its first zero byte and zero-filled after it; a
// name without a zero byte fills all 32 bytes.
TEST_F(CodecTest, NameCopyIsBoundedAndZeroFilled) {
    webrtc::CodecInst shortName = MakeCodec(103, "AB", 16000, 480, 32000);
    memcpy(shortName.plname + 3, "junk", 4);  // bytes after the terminator
    webrtc::CodecInst fullName = MakeCodec(0, "", 8000, 160, 64000);
    memset(fullName.plname, 'N', sizeof(fullName.plname));
    fake::Control().SetCodecs({fullName, shortName});
    Start();

    CodecInst out = Report(*engine);
    const char expectedShort[32] = {'A', 'B'};
    EXPECT_EQ(memcmp(out.plname, expectedShort, sizeof(expectedShort)), 0);

    ASSERT_EQ(engine->SetSendCodec(Request(0)), RTV_OK);
    out = Report(*engine);
    EXPECT_EQ(memcmp(out.plname, fullName.plname, sizeof(out.plname)), 0);
    EXPECT_EQ(out.plfreq, 8000);  // the next field is intact
}

TEST_F(CodecTest, VoiceActivityDetectionUsesTheMainChannelAsItIs) {
    struct Row {
        const char* name;
        int mainChannel;
        int enable;
        int voiceEngineResult;
        const char* call;
        int result;
    };
    const Row rows[] = {
        {"on, channel 3", 3, 1, 0, "VoECodec::SetVADStatus(3,1,0,0)", RTV_OK},
        {"any nonzero is on", 3, 7, 0, "VoECodec::SetVADStatus(3,1,0,0)", RTV_OK},
        {"off", 3, 0, 0, "VoECodec::SetVADStatus(3,0,0,0)", RTV_OK},
        {"before any channel", 0, 1, -1, "VoECodec::SetVADStatus(0,1,0,0)", RTV_ERR_FAILED},
        {"after DeleteChannel", -1, 1, -1, "VoECodec::SetVADStatus(-1,1,0,0)", RTV_ERR_FAILED},
    };
    Start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->mainChannel = row.mainChannel;
        fake::Control().SetResult("VoECodec::SetVADStatus", row.voiceEngineResult);
        fake::Control().ClearCalls();
        EXPECT_EQ(engine->SetVADStatus(row.enable), row.result);
        EXPECT_EQ(CallsMade(), Calls{row.call});
    }
}

TEST_F(CodecTest, VoiceActivityStatusIsTheEnabledFlagOnly) {
    StartWithChannel(3);
    EXPECT_EQ(engine->GetVADStatus(), 0);  // the query wrote nothing
    EXPECT_EQ(CallsMade(), Calls{"VoECodec::GetVADStatus(3)"});
    fake::Control().SetOutValue("VoECodec::GetVADStatus", 1);
    EXPECT_EQ(engine->GetVADStatus(), 1);
    fake::Control().SetResult("VoECodec::GetVADStatus", -1);  // result not looked at
    EXPECT_EQ(engine->GetVADStatus(), 1);
    fake::Control().SetOutValue("VoECodec::GetVADStatus", 0);
    EXPECT_EQ(engine->GetVADStatus(), 0);
}

}  // namespace
