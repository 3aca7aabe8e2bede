#include "CodecList.h"

#include <cstring>

namespace voe {

namespace {

struct Entry {
    webrtc::CodecInst codec;
    int minRate;
    int maxRate;
};

webrtc::CodecInst Make(int pltype, const char* name, int plfreq, int pacsize, int rate) {
    webrtc::CodecInst c;
    std::memset(&c, 0, sizeof c);
    c.pltype = pltype;
    std::strncpy(c.plname, name, sizeof c.plname - 1);
    c.plfreq = plfreq;
    c.pacsize = pacsize;
    c.channels = 1;
    c.rate = rate;
    return c;
}

const Entry* Entries(int& count) {
    static const Entry entries[] = {
        {Make(kPayloadOpus, "opus", 16000, 480, kOpusDefaultRate), kOpusMinRate, kOpusMaxRate},
        {Make(kPayloadPcmu, "PCMU", 8000, 240, 64000), 64000, 64000},
        {Make(kPayloadPcma, "PCMA", 8000, 240, 64000), 64000, 64000},
        {Make(kPayloadCn, "CN", 8000, 240, 0), 0, 0},
    };
    count = static_cast<int>(sizeof entries / sizeof entries[0]);
    return entries;
}

const Entry* FindEntry(int pltype) {
    int count = 0;
    const Entry* entries = Entries(count);
    for (int i = 0; i < count; ++i)
        if (entries[i].codec.pltype == pltype) return &entries[i];
    return nullptr;
}

}  // namespace

int CodecList::Count() {
    int count = 0;
    Entries(count);
    return count;
}

bool CodecList::Get(int index, webrtc::CodecInst& codec) {
    int count = 0;
    const Entry* entries = Entries(count);
    if (index < 0 || index >= count) return false;
    codec = entries[index].codec;
    return true;
}

bool CodecList::Find(int pltype, webrtc::CodecInst& codec) {
    const Entry* e = FindEntry(pltype);
    if (e == nullptr) return false;
    codec = e->codec;
    return true;
}

bool CodecList::IsAllowedSendCodec(const webrtc::CodecInst& codec) {
    const Entry* e = FindEntry(codec.pltype);
    if (e == nullptr) return false;
    return codec.plfreq == e->codec.plfreq && codec.pacsize == e->codec.pacsize &&
           codec.channels == e->codec.channels && codec.rate >= e->minRate && codec.rate <= e->maxRate;
}

int CodecList::ClockRate(int pltype) {
    const Entry* e = FindEntry(pltype);
    return e == nullptr ? 0 : e->codec.plfreq;
}

}  // namespace voe
