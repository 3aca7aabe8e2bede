// The hang-up on the wire: what voicecall sends, byte for byte, and how the
// reader treats good and hostile datagrams. Every fixture is a datagram
// that could arrive at a call's port, one 32-bit word a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CRtcpBye.h"

namespace {

constexpr uint32_t kPeer = 0x0A0A0A01;

TEST(RtcpBye, BuildWritesReceiverReportDescriptionAndBye)
{
    const std::vector<uint8_t> expected = {
        0x80, 0xC9, 0x00, 0x01,  // RR: V=2, RC=0, PT=201, length 1 (8 bytes)
        0x0A, 0x0A, 0x0A, 0x01,  //     SSRC of the sender
        0x81, 0xCA, 0x00, 0x02,  // SDES: V=2, SC=1, PT=202, length 2 (12 bytes)
        0x0A, 0x0A, 0x0A, 0x01,  //     chunk SSRC
        0x01, 0x01, 'A', 0x00,   //     CNAME, 1 byte "A", end of the chunk
        0x81, 0xCB, 0x00, 0x03,  // BYE: V=2, SC=1, PT=203, length 3 (16 bytes)
        0x0A, 0x0A, 0x0A, 0x01,  //     SSRC leaving
        0x06, 'C', 't', 'r',     //     reason of 6 bytes "Ctrl-C"
        'l', '-', 'C', 0x00,     //     ... padded to the word
    };
    EXPECT_EQ(CRtcpBye::Build(kPeer, "A", "Ctrl-C"), expected);
}

TEST(RtcpBye, WhatIsBuiltReadsBack)
{
    struct Row {
        const char* name;
        std::string endName;
        std::string reason;
    };
    const Row rows[] = {
        {"reason filling the word exactly", "B", "abc"},
        {"no reason", "caller", ""},
        {"empty name", "", "duration reached"},
        {"longest reason", "A", std::string(255, 'r')},
        {"reason cut at 255", "A", std::string(300, 'r')},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = CRtcpBye::Build(kPeer, row.endName, row.reason);
        EXPECT_EQ(bytes.size() % 4, 0u) << row.name;
        CByeInfo info;
        ASSERT_EQ(CRtcpBye::Parse(bytes.data(), bytes.size(), kPeer, info), CByeResult::kBye) << row.name;
        EXPECT_EQ(info.name, row.endName) << row.name;
        EXPECT_EQ(info.reason, row.reason.substr(0, 255)) << row.name;
    }
}

struct Datagram {
    const char* name;
    std::vector<uint8_t> bytes;
    CByeResult result;
    const char* reason;  // for kBye
};

// A BYE alone (reduced size), V=2 SC=1 PT=203 length 2, with the reason "x".
std::vector<uint8_t> LoneBye()
{
    return {0x81, 0xCB, 0x00, 0x02,  // BYE, 12 bytes
            0x0A, 0x0A, 0x0A, 0x01,  // SSRC
            0x01, 'x', 0x00, 0x00};  // reason "x", padding
}

std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at, uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

TEST(RtcpBye, ReadsGoodAndRefusesHostileDatagrams)
{
    const std::vector<uint8_t> lone = LoneBye();
    const Datagram rows[] = {
        {"lone BYE", lone, CByeResult::kBye, "x"},
        {"BYE without reason",
         {0x81, 0xCB, 0x00, 0x01,   // BYE, 8 bytes
          0x0A, 0x0A, 0x0A, 0x01},  // SSRC
         CByeResult::kBye, ""},
        {"BYE of two sources, ours second",
         {0x82, 0xCB, 0x00, 0x02,   // BYE, SC=2, 12 bytes
          0x0B, 0x0B, 0x0B, 0x02,   // another SSRC
          0x0A, 0x0A, 0x0A, 0x01},  // ours
         CByeResult::kBye, ""},
        {"padded BYE",
         {0xA1, 0xCB, 0x00, 0x02,   // BYE, P=1, 12 bytes
          0x0A, 0x0A, 0x0A, 0x01,   // SSRC
          0x00, 0x00, 0x00, 0x04},  // 4 bytes of padding, count last
         CByeResult::kBye, ""},
        {"a control character in the reason is not passed on",
         {0x81, 0xCB, 0x00, 0x02, 0x0A, 0x0A, 0x0A, 0x01,
          0x02, 0x1B, '[', 0x00},  // reason ESC [
         CByeResult::kBye, "?["},
        {"receiver report alone",
         {0x80, 0xC9, 0x00, 0x01,   // RR, 8 bytes
          0x0A, 0x0A, 0x0A, 0x01},  // SSRC
         CByeResult::kNoBye, nullptr},
        {"BYE of another stream", Changed(lone, 7, 0x02), CByeResult::kOtherSsrc, nullptr},
        {"RTP voice packet",
         {0x90, 0x67, 0x00, 0x01,   // V=2, X=1, PT=103
          0x00, 0x00, 0x01, 0xE0,   // timestamp
          0x0A, 0x0A, 0x0A, 0x01},  // SSRC
         CByeResult::kNotRtcp, nullptr},
        {"version 1", Changed(lone, 0, 0x41), CByeResult::kNotRtcp, nullptr},
        {"empty", {}, CByeResult::kNotRtcp, nullptr},
        {"one byte", {0x81}, CByeResult::kNotRtcp, nullptr},
        {"header cut short", {0x81, 0xCB}, CByeResult::kMalformed, nullptr},
        {"not a whole word", {0x81, 0xCB, 0x00, 0x01, 0x0A, 0x0A, 0x0A}, CByeResult::kMalformed, nullptr},
        {"length past the datagram", Changed(lone, 3, 0x03), CByeResult::kMalformed, nullptr},
        {"length short of the datagram", Changed(lone, 3, 0x01), CByeResult::kMalformed, nullptr},
        {"length of 65535 words", Changed(Changed(lone, 2, 0xFF), 3, 0xFF), CByeResult::kMalformed, nullptr},
        {"SSRC count past the packet", Changed(lone, 0, 0x83), CByeResult::kMalformed, nullptr},
        {"no SSRC at all", Changed(lone, 0, 0x80), CByeResult::kMalformed, nullptr},
        {"reason longer than the packet", Changed(lone, 8, 0x04), CByeResult::kMalformed, nullptr},
        {"padding count zero", Changed(Changed(lone, 0, 0xA1), 11, 0x00), CByeResult::kMalformed, nullptr},
        {"padding larger than the packet", Changed(Changed(lone, 0, 0xA1), 11, 0x09), CByeResult::kMalformed, nullptr},
        {"first packet an SDES",
         {0x81, 0xCA, 0x00, 0x02, 0x0A, 0x0A, 0x0A, 0x01, 0x01, 0x01, 'A', 0x00,  // SDES
          0x81, 0xCB, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01},                        // BYE
         CByeResult::kMalformed, nullptr},
        {"padding in a packet that is not the last",
         {0xA0, 0xC9, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01,  // RR with P=1 (count byte 1)
          0x81, 0xCB, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01},
         CByeResult::kMalformed, nullptr},
        {"second packet of version 0",
         {0x80, 0xC9, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01,
          0x01, 0xCB, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01},
         CByeResult::kMalformed, nullptr},
        {"SDES item running past its packet",
         {0x80, 0xC9, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01,  // RR
          0x81, 0xCA, 0x00, 0x02, 0x0A, 0x0A, 0x0A, 0x01,  // SDES, 12 bytes, chunk SSRC
          0x01, 0x09, 'A', 'B',                            // CNAME of 9 bytes: only 2 there
          0x81, 0xCB, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01},
         CByeResult::kMalformed, nullptr},
        {"SDES chunk without its end byte",
         {0x80, 0xC9, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01,
          0x81, 0xCA, 0x00, 0x02, 0x0A, 0x0A, 0x0A, 0x01,
          0x01, 0x02, 'A', 'B',                            // CNAME "AB" fills the chunk: no end byte
          0x81, 0xCB, 0x00, 0x01, 0x0A, 0x0A, 0x0A, 0x01},
         CByeResult::kMalformed, nullptr},
    };
    for (const Datagram& row : rows) {
        // An exact-size copy, so that a read past the end is a read past
        // the allocation.
        std::vector<uint8_t> exact(row.bytes);
        CByeInfo info;
        info.reason = "untouched";
        EXPECT_EQ(CRtcpBye::Parse(exact.empty() ? nullptr : exact.data(), exact.size(), kPeer, info), row.result)
            << row.name;
        if (row.result == CByeResult::kBye)
            EXPECT_EQ(info.reason, row.reason) << row.name;
        else
            EXPECT_EQ(info.reason, "untouched") << row.name << ": a refused datagram must leave the result alone";
    }
}

// Every cut of a good hang-up is refused, and no cut reads outside it.
TEST(RtcpBye, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> whole = CRtcpBye::Build(kPeer, "B", "duration reached");
    for (size_t length = 0; length < whole.size(); ++length) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
        CByeInfo info;
        EXPECT_NE(CRtcpBye::Parse(cut.empty() ? nullptr : cut.data(), cut.size(), kPeer, info), CByeResult::kBye)
            << "cut to " << length << " bytes";
    }
}

}  // namespace
