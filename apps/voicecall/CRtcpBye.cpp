#include "CRtcpBye.h"

namespace {

uint32_t Word(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void PutWord(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Fills in the length field of the packet that starts at start, after
// padding it with zeros to a whole word.
void Close(std::vector<uint8_t>& out, size_t start)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
    const size_t words = (out.size() - start) / 4 - 1;
    out[start + 2] = static_cast<uint8_t>(words >> 8);
    out[start + 3] = static_cast<uint8_t>(words);
}

std::string Cut(const std::string& s)
{
    return s.size() > 255 ? s.substr(0, 255) : s;
}

// The SDES packet body (after its header word): count chunks, each an SSRC,
// items of type, length, text, and a zero byte ending the chunk, padded to
// the word. Takes the NAME (or else the CNAME) of ssrc. False when a chunk
// runs past the body.
bool ReadSdes(const uint8_t* body, size_t length, int count, uint32_t ssrc, std::string& name)
{
    size_t at = 0;
    std::string cname, plain;
    for (int c = 0; c < count; ++c) {
        if (length - at < 4)
            return false;
        const uint32_t chunkSsrc = Word(body + at);
        at += 4;
        for (;;) {
            if (at >= length)
                return false;
            const uint8_t type = body[at];
            if (type == 0) {
                at = (at + 4) & ~static_cast<size_t>(3);  // the end byte and the padding
                if (at > length)
                    return false;
                break;
            }
            if (length - at < 2 || length - at - 2 < body[at + 1])
                return false;
            const uint8_t itemLength = body[at + 1];
            if (chunkSsrc == ssrc && type == 1)
                cname = CRtcpBye::Printable(body + at + 2, itemLength);
            if (chunkSsrc == ssrc && type == 2)
                plain = CRtcpBye::Printable(body + at + 2, itemLength);
            at += 2 + itemLength;
        }
    }
    name = plain.empty() ? cname : plain;
    return true;
}

}  // namespace

bool CRtcpBye::LooksLikeRtcp(const uint8_t* data, size_t length)
{
    return data != nullptr && length >= 2 && (data[0] >> 6) == 2 && data[1] >= 192 && data[1] <= 223;
}

std::string CRtcpBye::Printable(const uint8_t* text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += text[i] >= 0x20 && text[i] < 0x7F ? static_cast<char>(text[i]) : '?';
    return out;
}

std::vector<uint8_t> CRtcpBye::Build(uint32_t ssrc, const std::string& name, const std::string& reason)
{
    std::vector<uint8_t> out;
    PutWord(out, 0x80000000u | (static_cast<uint32_t>(kRr) << 16) | 1u);
    PutWord(out, ssrc);

    const std::string cname = Cut(name);
    size_t start = out.size();
    PutWord(out, 0x81000000u | (static_cast<uint32_t>(kSdes) << 16));
    PutWord(out, ssrc);
    out.push_back(1);  // CNAME
    out.push_back(static_cast<uint8_t>(cname.size()));
    out.insert(out.end(), cname.begin(), cname.end());
    out.push_back(0);  // end of the chunk
    Close(out, start);

    const std::string text = Cut(reason);
    start = out.size();
    PutWord(out, 0x81000000u | (static_cast<uint32_t>(kBye) << 16));
    PutWord(out, ssrc);
    if (!text.empty()) {
        out.push_back(static_cast<uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    Close(out, start);
    return out;
}

CByeResult CRtcpBye::Parse(const uint8_t* data, size_t length, uint32_t expectedSsrc, CByeInfo& info)
{
    if (!LooksLikeRtcp(data, length))
        return CByeResult::kNotRtcp;
    if (length < 4 || length % 4 != 0)
        return CByeResult::kMalformed;
    const int firstType = data[1];
    if (firstType != kSr && firstType != kRr && firstType != kBye)
        return CByeResult::kMalformed;
    bool sawBye = false, ours = false;
    std::string name, reason;
    size_t at = 0;
    while (at < length) {
        const uint8_t* p = data + at;
        if (length - at < 4 || (p[0] >> 6) != 2)
            return CByeResult::kMalformed;
        const size_t size = (static_cast<size_t>((p[2] << 8) | p[3]) + 1) * 4;
        if (size > length - at)
            return CByeResult::kMalformed;
        const bool padded = (p[0] & 0x20) != 0;
        size_t body = size - 4;
        if (padded) {
            // Only the last packet may be padded, by 1..body bytes.
            const uint8_t pad = p[size - 1];
            if (at + size != length || pad == 0 || pad > body)
                return CByeResult::kMalformed;
            body -= pad;
        }
        const int count = p[0] & 0x1F;
        const int type = p[1];
        if (type == kSdes && !ReadSdes(p + 4, body, count, expectedSsrc, name))
            return CByeResult::kMalformed;
        if (type == kBye) {
            if (count == 0 || body < static_cast<size_t>(count) * 4)
                return CByeResult::kMalformed;
            bool lists = false;
            for (int i = 0; i < count; ++i)
                lists = lists || Word(p + 4 + 4 * i) == expectedSsrc;
            const size_t rest = body - static_cast<size_t>(count) * 4;
            const uint8_t* text = p + 4 + 4 * count;
            if (rest > 0 && static_cast<size_t>(text[0]) + 1 > rest)
                return CByeResult::kMalformed;
            if (lists && !ours) {
                ours = true;
                reason = rest > 0 ? Printable(text + 1, text[0]) : std::string();
            }
            sawBye = true;
        }
        at += size;
    }
    if (!sawBye)
        return CByeResult::kNoBye;
    if (!ours)
        return CByeResult::kOtherSsrc;
    info.ssrc = expectedSsrc;
    info.name = name;
    info.reason = reason;
    return CByeResult::kBye;
}
