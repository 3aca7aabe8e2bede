// A host as Microsoft's compiler builds it (clang in MSVC mode, Microsoft's
// C++ ABI), linked against rtvoice.lib, with no C runtime: its own entry
// point and kernel32 only. It constructs, copies and assigns a transport
// derived from IVETransport through the members imported from rtvoice.dll,
// checks those members' ABI directly, then runs a call through IVoiceEngine.
// The exit code is the number of failed checks.
//
// The call runs against whatever voice_engine_core.dll sits beside the
// program. The real engine sends packets from its own media thread (silence
// from recording device 0). The scripted fake (tests/fake) sends nothing of
// its own; when the program finds the fake's control among that DLL's
// exports, it plays the engine's send thread itself through it, as the
// contract tests do. The command line word "fake" or "engine" says which one
// the test expects.
#include "rtvoice/IVoiceEngine.h"

// kernel32, declared here: the build has no Windows SDK and no C runtime.
extern "C" {
typedef unsigned long DWORD;
typedef void* HANDLE;
typedef int(__stdcall* FARPROC)();
typedef DWORD(__stdcall* ThreadStart)(void*);
// RTL_CRITICAL_SECTION: six words on 32-bit Windows.
struct CriticalSection {
    void* words[6];
};
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, DWORD length, DWORD* written,
                                              void* overlapped);
__declspec(dllimport) void __stdcall Sleep(DWORD milliseconds);
__declspec(dllimport) DWORD __stdcall GetTickCount();
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) HANDLE __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) FARPROC __stdcall GetProcAddress(HANDLE module, const char* name);
__declspec(dllimport) const char* __stdcall GetCommandLineA();
__declspec(dllimport) void __stdcall InitializeCriticalSection(CriticalSection* section);
__declspec(dllimport) void __stdcall EnterCriticalSection(CriticalSection* section);
__declspec(dllimport) void __stdcall LeaveCriticalSection(CriticalSection* section);
__declspec(dllimport) void __stdcall DeleteCriticalSection(CriticalSection* section);
__declspec(dllimport) HANDLE __stdcall CreateThread(void* security, DWORD stackSize, ThreadStart start, void* arg,
                                                    DWORD flags, DWORD* id);
__declspec(dllimport) DWORD __stdcall WaitForSingleObject(HANDLE handle, DWORD milliseconds);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);

// The compiler may copy a CodecInst with these; no C runtime brings them.
void* __cdecl memcpy(void* to, const void* from, size_t count)
{
    unsigned char* t = static_cast<unsigned char*>(to);
    const unsigned char* f = static_cast<const unsigned char*>(from);
    while (count--) *t++ = *f++;
    return to;
}
void* __cdecl memset(void* to, int value, size_t count)
{
    unsigned char* t = static_cast<unsigned char*>(to);
    while (count--) *t++ = static_cast<unsigned char>(value);
    return to;
}

// The type information of the classes below points at type_info's
// dispatch table, which the C runtime would bring; nothing here reads it.
extern const void* const rtvHostNoTypeInfoTable[1];
const void* const rtvHostNoTypeInfoTable[1] = {nullptr};
}
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=_rtvHostNoTypeInfoTable")

namespace {

const DWORD kStdOutput = static_cast<DWORD>(-11);

// --- Output and checks ------------------------------------------------------

void Print(const char* text)
{
    DWORD length = 0;
    while (text[length]) ++length;
    DWORD written = 0;
    WriteFile(GetStdHandle(kStdOutput), text, length, &written, nullptr);
}

void PrintNumber(int value)
{
    char digits[16];
    char* end = digits + sizeof digits - 1;
    char* at = end;
    *at = 0;
    const bool negative = value < 0;
    unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative) *--at = '-';
    Print(at);
}

int g_checks = 0;
int g_failed = 0;

// Counts one check; prints what failed with the value that was there.
bool Check(bool ok, const char* what, int value = 0)
{
    ++g_checks;
    if (!ok) {
        ++g_failed;
        Print("FAILED: ");
        Print(what);
        Print(" (got ");
        PrintNumber(value);
        Print(")\n");
    }
    return ok;
}

bool CommandLineHas(const char* word)
{
    const char* line = GetCommandLineA();
    for (const char* at = line; *at; ++at) {
        if (at != line && at[-1] != ' ') continue;
        const char* w = word;
        const char* c = at;
        while (*w && *c == *w) ++w, ++c;
        if (!*w && (*c == 0 || *c == ' ')) return true;
    }
    return false;
}

// --- The transport ----------------------------------------------------------

const int kKeptPackets = 64;
const int kMaxPacket = 1024;

struct Packet {
    int channel;
    int length;
    unsigned short level;
    unsigned char bytes[kMaxPacket];
};

// Packets as they arrive on the engine's send thread, read by the main
// thread under the lock.
struct PacketLog {
    CriticalSection lock;
    int count;  // every packet, also those past kKeptPackets
    Packet kept[kKeptPackets];
};

PacketLog g_log;

class HostTransport : public IVETransport {
public:
    explicit HostTransport(int tag) : tag_(tag), calls_(0) {}

    int RTVOICE_METHOD SendVoicePacket(int channel, const void* data, int length, unsigned short level) override
    {
        EnterCriticalSection(&g_log.lock);
        ++calls_;
        if (g_log.count < kKeptPackets) {
            Packet& p = g_log.kept[g_log.count];
            p.channel = channel;
            p.length = length;
            p.level = level;
            const int copied = length < 0 ? 0 : length > kMaxPacket ? kMaxPacket : length;
            memcpy(p.bytes, data, static_cast<size_t>(copied));
        }
        ++g_log.count;
        LeaveCriticalSection(&g_log.lock);
        return tag_;
    }

    int tag_;
    int calls_;
};

int PacketCount()
{
    EnterCriticalSection(&g_log.lock);
    const int count = g_log.count;
    LeaveCriticalSection(&g_log.lock);
    return count;
}

// --- The classes' members, as the compiler calls them -----------------------

void CheckTransportSubclass()
{
    const unsigned char byte = 0x5A;
    HostTransport a(7);
    IVETransport& base = a;
    Check(base.SendVoicePacket(3, &byte, 1, 9) == 7, "a constructed transport dispatches to the host's override");
    Check(a.calls_ == 1, "the override ran once", a.calls_);

    HostTransport b(a);
    Check(b.tag_ == 7 && b.calls_ == 1, "the copy carries the subclass's members", b.tag_);
    IVETransport& copy = b;
    Check(copy.SendVoicePacket(3, &byte, 1, 9) == 7 && b.calls_ == 2 && a.calls_ == 1,
          "the copy dispatches to its own override", b.calls_);

    HostTransport c(11);
    c = b;
    Check(c.tag_ == 7 && c.calls_ == 2, "assignment copies the subclass's members", c.tag_);
    IVETransport& target = c;
    IVETransport& result = (target = static_cast<const IVETransport&>(a));
    Check(&result == &target, "the imported assignment returns its left operand");
    Check(target.SendVoicePacket(3, &byte, 1, 9) == 7 && c.calls_ == 3, "the assigned object still dispatches to its override",
          c.calls_);

    EnterCriticalSection(&g_log.lock);
    const int count = g_log.count;
    const Packet first = g_log.kept[0];
    g_log.count = 0;
    LeaveCriticalSection(&g_log.lock);
    Check(count == 3, "every direct call reached the log", count);
    Check(first.channel == 3 && first.length == 1 && first.level == 9 && first.bytes[0] == byte,
          "the arguments arrive in order under thiscall", first.channel);
}

typedef void*(__thiscall* ConstructFn)(void* self);
typedef void*(__thiscall* CopyFn)(void* self, const void* other);

unsigned StackPointer()
{
    unsigned sp;
    __asm__ volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

// Windows keeps a thread's stack 4-byte aligned only, and code built by
// Microsoft's compiler keeps no more; the library must not assume more on
// any call from such a thread. Each host thread below calls into the
// library once with each of the four stack alignments: body(arg) starts with
// its stack pointer `offset` (0, 4, 8 or 12) bytes below the 16-byte
// alignment that gcc expects on entry.
typedef void(__cdecl* StackBody)(void* arg);
const unsigned kStackOffsets[4] = {0, 4, 8, 12};

extern "C" __attribute__((naked)) void __cdecl CallWithStackOffset(StackBody, void*, unsigned)
{
    __asm__ volatile(
        "pushl %ebp\n\t"
        "movl %esp, %ebp\n\t"
        "andl $-16, %esp\n\t"
        "subl 16(%ebp), %esp\n\t"  // the offset
        "subl $12, %esp\n\t"       // with arg pushed, offset bytes below 16-byte alignment
        "pushl 12(%ebp)\n\t"       // arg
        "calll *8(%ebp)\n\t"       // body; its return address makes the usual 4 more
        "movl %ebp, %esp\n\t"
        "popl %ebp\n\t"
        "retl\n\t");
}

// Calls the exported members by their Microsoft names on raw storage: each
// constructor returns this and installs the exported dispatch table, which
// is the first slot of the mingw table (two words after its start), each
// copy constructor pops its argument, the assignment returns its left
// operand and writes nothing.
void CheckMembersOf(HANDLE dll, const char* cls, const char* ctor, const char* copyCtor, const char* assign,
                    const char* table, const char* gccTable)
{
    Print("members of ");
    Print(cls);
    Print("\n");
    ConstructFn construct = reinterpret_cast<ConstructFn>(GetProcAddress(dll, ctor));
    CopyFn copy = reinterpret_cast<CopyFn>(GetProcAddress(dll, copyCtor));
    CopyFn assignment = reinterpret_cast<CopyFn>(GetProcAddress(dll, assign));
    const void* msvcTable = reinterpret_cast<const void*>(GetProcAddress(dll, table));
    const char* mingwTable = reinterpret_cast<const char*>(GetProcAddress(dll, gccTable));
    if (!Check(construct && copy && assignment && msvcTable && mingwTable, "all five names are exported")) return;
    Check(msvcTable == mingwTable + 2 * sizeof(void*), "the dispatch table names the first slot");

    const void* marker = reinterpret_cast<const void*>(0xCDCDCDCDu);
    const void* object[2] = {marker, marker};
    const void* other[2] = {marker, marker};
    Check(construct(object) == object, "the default constructor returns this");
    Check(object[0] == msvcTable && object[1] == marker, "the default constructor installs the table and only it");

    bool popped = true;
    bool returned = true;
    for (int i = 0; i < 8; ++i) {
        const unsigned before = StackPointer();
        returned = returned && copy(other, object) == other;
        popped = popped && StackPointer() == before;
    }
    Check(returned, "the copy constructor returns this");
    Check(popped, "the copy constructor pops its argument");
    Check(other[0] == msvcTable && other[1] == marker, "the copy constructor installs the table and only it");

    other[0] = marker;
    const unsigned before = StackPointer();
    Check(assignment(other, object) == other, "the assignment returns its left operand");
    Check(StackPointer() == before, "the assignment pops its argument");
    Check(other[0] == marker && other[1] == marker, "the assignment writes nothing");
}

// --- The call ---------------------------------------------------------------

// The fake voice engine's control (mingw's names, thiscall members).
typedef void*(__cdecl* FakeControlFn)();
typedef int(__thiscall* FakeDeliverPacketFn)(void* control, int channel, const void* data, int length);
typedef bool(__thiscall* FakeDeliverAudioFn)(void* control, int channel, const short* samples, int length);

struct FakeDriver {
    void* control;
    FakeDeliverPacketFn deliverPacket;
    FakeDeliverAudioFn deliverAudio;
    int channel;
    unsigned frames;  // delivered so far
};

// Two 30 ms frames, each after 30 ms of a loud square wave, as the fake's
// send thread would hand them to the library.
void __cdecl FakeSendPair(void* arg)
{
    FakeDriver& fake = *static_cast<FakeDriver*>(arg);
    short block[160];
    for (int i = 0; i < 160; ++i) block[i] = (i / 8) % 2 ? 8000 : -8000;
    unsigned char frame[12 + 20];
    for (int f = 0; f < 2; ++f, ++fake.frames) {
        const unsigned sequence = 100u + fake.frames;
        const unsigned timestamp = 1000u + 480u * fake.frames;
        const unsigned char header[12] = {
            0x80, 0x67, static_cast<unsigned char>(sequence >> 8), static_cast<unsigned char>(sequence),  // V=2 | PT=103 | sequence
            static_cast<unsigned char>(timestamp >> 24), static_cast<unsigned char>(timestamp >> 16),
            static_cast<unsigned char>(timestamp >> 8), static_cast<unsigned char>(timestamp),  // timestamp
            0x01, 0x02, 0x03, 0x04,  // the engine's SSRC
        };
        memcpy(frame, header, sizeof header);
        memset(frame + 12, 0x11 * (f + 1), sizeof frame - 12);
        for (int b = 0; b < 3; ++b) fake.deliverAudio(fake.control, fake.channel, block, 160);
        fake.deliverPacket(fake.control, fake.channel, frame, static_cast<int>(sizeof frame));
    }
}

// One pair for each stack alignment.
DWORD __stdcall FakeSendThread(void* arg)
{
    for (unsigned offset : kStackOffsets) CallWithStackOffset(FakeSendPair, arg, offset);
    return 0;
}

bool FindFake(FakeDriver& fake)
{
    HANDLE core = GetModuleHandleA("voice_engine_core.dll");
    FakeControlFn control = reinterpret_cast<FakeControlFn>(GetProcAddress(core, "_ZN4fake7ControlEv"));
    fake.deliverPacket =
        reinterpret_cast<FakeDeliverPacketFn>(GetProcAddress(core, "_ZN4fake11FakeControl13DeliverPacketEiPKvi"));
    fake.deliverAudio =
        reinterpret_cast<FakeDeliverAudioFn>(GetProcAddress(core, "_ZN4fake11FakeControl12DeliverAudioEiPKsi"));
    if (!control || !fake.deliverPacket || !fake.deliverAudio) return false;
    fake.control = control();
    return fake.control != nullptr;
}

const unsigned kLocalSsrc = 0x0A0B0C0Du;

unsigned Word(const unsigned char* b) { return (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3]; }

// Every packet the transport got: on the call's channel, RTP version 2 with
// the pair extension bit, payload type 103, the local SSRC, a pair word whose
// first-frame length leaves room for a second frame, a level in range; each
// one numbered after the one before and 480 timestamp units (one 30 ms
// frame) later for each sequence number.
void CheckPackets(int channel, int count)
{
    int wrongChannel = 0, wrongHeader = 0, wrongPair = 0, wrongLevel = 0, wrongOrder = 0;
    const int kept = count < kKeptPackets ? count : kKeptPackets;
    for (int i = 0; i < kept; ++i) {
        const Packet& p = g_log.kept[i];
        if (p.channel != channel) ++wrongChannel;
        if (p.level > 3276) ++wrongLevel;
        const unsigned char* b = p.bytes;
        if (p.length < 16 || p.length > kMaxPacket || b[0] != 0x90 || (b[1] & 0x7F) != 103 ||
            Word(b + 8) != kLocalSsrc) {
            ++wrongHeader;
            continue;
        }
        const int firstLength = b[12] * 256 + b[13];
        if (firstLength <= 0 || 16 + firstLength >= p.length) ++wrongPair;
        if (i > 0) {
            const unsigned char* before = g_log.kept[i - 1].bytes;
            const unsigned step = ((unsigned(b[2]) << 8 | b[3]) - (unsigned(before[2]) << 8 | before[3])) & 0xFFFFu;
            if (step == 0 || step > 100 || Word(b + 4) - Word(before + 4) != 480u * step) ++wrongOrder;
        }
    }
    Check(wrongChannel == 0, "packets arrive on the call's channel", wrongChannel);
    Check(wrongHeader == 0, "packets carry V=2, X=1, payload type 103 and the local SSRC", wrongHeader);
    Check(wrongPair == 0, "each packet is a pair of two frames", wrongPair);
    Check(wrongLevel == 0, "each packet's level is 0..3276", wrongLevel);
    Check(wrongOrder == 0, "sequence numbers and timestamps go up together", wrongOrder);
}

// The host's network thread: hands every packet back as if it came from
// the other end, and a lone frame, which is no pair.
struct Loopback {
    IVoiceEngine* voe;
    int channel;
    int count;
    int refused;
    int loneTaken;
};

void __cdecl LoopbackRound(void* arg)
{
    Loopback& loop = *static_cast<Loopback*>(arg);
    for (int i = 0; i < loop.count && i < kKeptPackets; ++i) {
        if (loop.voe->ReceivePacket(loop.channel, g_log.kept[i].bytes, g_log.kept[i].length) != RTV_OK) ++loop.refused;
    }
    const unsigned char lone[13] = {0x80, 0x67, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00};
    if (loop.voe->ReceivePacket(loop.channel, lone, static_cast<int>(sizeof lone)) != RTV_ERR_FAILED) ++loop.loneTaken;
}

// Every packet once for each stack alignment (the later rounds are
// duplicates to the engine).
DWORD __stdcall LoopbackThread(void* arg)
{
    for (unsigned offset : kStackOffsets) CallWithStackOffset(LoopbackRound, arg, offset);
    return 0;
}

bool RunThread(ThreadStart start, void* arg)
{
    HANDLE thread = CreateThread(nullptr, 0, start, arg, 0, nullptr);
    if (!thread) return false;
    const bool done = WaitForSingleObject(thread, 60000) == 0;
    CloseHandle(thread);
    return done;
}

// Audio processing, volume, level and receive codec, and operations of one
// to six arguments, after which the stack is as it was (the library's
// operations pop their arguments). The fake reports every status off.
void CheckSettings(IVoiceEngine* voe, int channel, bool isFake)
{
    const int on = isFake ? 0 : 1;
    int rc = voe->SetEcStatus(1);
    Check(rc == RTV_OK, "SetEcStatus(1)", rc);
    rc = voe->GetEcStatus();
    Check(rc == on, "GetEcStatus", rc);
    rc = voe->SetNsStatus(1);
    Check(rc == RTV_OK, "SetNsStatus(1)", rc);
    rc = voe->SetAgcStatus(1);
    Check(rc == RTV_OK, "SetAgcStatus(1)", rc);
    rc = voe->GetAgcStatus();
    Check(rc == on, "GetAgcStatus", rc);
    rc = voe->GetVADStatus();
    Check(rc == 0, "GetVADStatus: off", rc);
    rc = voe->SetVolume(200, 0);
    Check(rc == 0, "SetVolume", rc);
    rc = voe->GetVolume(0);
    Check(rc >= 0 && rc <= 65535, "GetVolume", rc);
    rc = voe->GetSpeechLevel(1);
    Check(rc >= 0 && rc <= 65535, "GetSpeechLevel", rc);
    CodecInst codec;
    memset(&codec, 0, sizeof codec);
    rc = voe->GetReceiveCodec(channel, &codec);
    Check(rc == RTV_OK && codec.pltype == 103, "GetReceiveCodec gives payload type 103", codec.pltype);

    const unsigned before = StackPointer();
    int reserved = voe->Reserved02(1) | voe->Reserved31(1, 2) | voe->Reserved33(1, 2, 3, 4, 5, 6) |
                   voe->Reserved41(1, 2) | voe->Reserved55();
    Check(reserved == 0, "reserved operations answer 0", reserved);
    Check(StackPointer() == before, "operations of one to six arguments pop them");
}

void RunCall(bool expectFake)
{
    FakeDriver fake = {};
    const bool isFake = FindFake(fake);
    int rc;
    Print(isFake ? "voice engine: the scripted fake\n" : "voice engine: voice_engine_core\n");
    Check(isFake == expectFake, "the expected voice engine is loaded", isFake);

    // Recording device 0 is silence and playout device 0 a null sink in the
    // engine; the fake reports devices unavailable unless scripted.
    const int usable = isFake ? 0 : 1;
    rc = IsVoiceDeviceEqualNormal(0, 0);
    Check(rc == usable, "IsVoiceDeviceEqualNormal(0, 0)", rc);

    HostTransport transport(0);
    IVoiceEngine* voe = nullptr;
    const int uses = CreateIVoiceEngine(&transport, &voe);
    if (!Check(uses == 1 && voe != nullptr, "CreateIVoiceEngine creates the facade", uses)) return;

    rc = voe->Init(0, 0);
    Check(rc == RTV_OK, "Init", rc);
    const int channel = voe->CreateChannel();
    if (Check(channel >= 0, "CreateChannel", channel)) {
        CodecInst codec;
        memset(&codec, 0, sizeof codec);
        rc = voe->GetSendCodec(channel, &codec);
        Check(rc == RTV_OK && codec.pltype == 103, "GetSendCodec gives payload type 103", codec.pltype);
        // A CodecInst by value: 13 words on the stack, popped by the callee.
        rc = voe->SetSendCodec(channel, codec);
        Check(rc == RTV_OK, "SetSendCodec with the codec read back", rc);
        rc = voe->SetReceiveCodec(channel, codec);
        Check(rc == RTV_OK, "SetReceiveCodec", rc);
        Check(voe->SetLocalSSRC(kLocalSsrc) == RTV_OK, "SetLocalSSRC");
        rc = voe->SetAudioDevices(0, 0, 0);
        Check(rc == (usable ? RTV_OK : RTV_ERR_DEVICES_UNAVAILABLE), "SetAudioDevices(0, 0)", rc);
        rc = voe->AudioDevicesAvailable();
        Check(rc == usable, "AudioDevicesAvailable", rc);
        CheckSettings(voe, channel, isFake);
        rc = voe->StartPlayout(channel);
        Check(rc == RTV_OK, "StartPlayout", rc);
        rc = voe->StartSend(channel);
        Check(rc == RTV_OK, "StartSend", rc);

        int wanted;
        if (isFake) {
            // The fake numbers the library's channel as the library does.
            fake.channel = channel;
            Check(RunThread(FakeSendThread, &fake), "the fake's send thread ran");
            wanted = 4;
        } else {
            // 60 ms per packet in real time; waits for eight at most 20 s.
            wanted = 8;
            const DWORD start = GetTickCount();
            while (PacketCount() < wanted && GetTickCount() - start < 20000) Sleep(20);
        }
        rc = voe->StopSend(channel);
        Check(rc == RTV_OK, "StopSend", rc);

        const int count = PacketCount();
        Print("packets sent: ");
        PrintNumber(count);
        Print("\n");
        Check(isFake ? count == wanted : count >= wanted, "packets reached the host's transport", count);
        Check(transport.calls_ == count, "through the override of this transport", transport.calls_);
        CheckPackets(channel, count);

        Loopback loop = {voe, channel, count, 0, 0};
        Check(RunThread(LoopbackThread, &loop), "the host's network thread ran");
        Check(loop.refused == 0, "ReceivePacket takes every pair", loop.refused);
        Check(loop.loneTaken == 0, "ReceivePacket refuses a lone frame (10001)", loop.loneTaken);

        rc = voe->StopPlayout(channel);
        Check(rc == RTV_OK, "StopPlayout", rc);
        rc = voe->DeleteChannel(channel);
        Check(rc == RTV_OK, "DeleteChannel", rc);
    }
    rc = voe->Terminate();
    Check(rc == RTV_OK, "Terminate", rc);
    DestroyIVoiceEngine(voe);
}

}  // namespace

extern "C" void __cdecl HostEntry()
{
    InitializeCriticalSection(&g_log.lock);
    const bool expectFake = CommandLineHas("fake");
    if (!expectFake && !CommandLineHas("engine")) {
        Print("usage: msvc_host fake|engine\n");
        ExitProcess(100);
    }

    CheckTransportSubclass();
    HANDLE dll = GetModuleHandleA("rtvoice.dll");
    if (Check(dll != nullptr, "rtvoice.dll is loaded")) {
        CheckMembersOf(dll, "IVETransport", "??0IVETransport@@QAE@XZ", "??0IVETransport@@QAE@ABV0@@Z",
                       "??4IVETransport@@QAEAAV0@ABV0@@Z", "??_7IVETransport@@6B@", "_ZTV12IVETransport");
        CheckMembersOf(dll, "IVoiceEngine", "??0IVoiceEngine@@QAE@XZ", "??0IVoiceEngine@@QAE@ABV0@@Z",
                       "??4IVoiceEngine@@QAEAAV0@ABV0@@Z", "??_7IVoiceEngine@@6B@", "_ZTV12IVoiceEngine");
    }
    RunCall(expectFake);

    DeleteCriticalSection(&g_log.lock);
    PrintNumber(g_checks);
    Print(" checks, ");
    PrintNumber(g_failed);
    Print(" failed\n");
    ExitProcess(static_cast<unsigned int>(g_failed));
}
