// The program's entry without a C runtime: msvcrt.dll sets its own stdio up
// when it loads, so main runs directly and exit flushes what it printed.
extern "C" {
__declspec(dllimport) __declspec(noreturn) void __cdecl exit(int code);
// The type information of the example's classes points at type_info's
// dispatch table, which the C runtime would bring; nothing reads it.
extern const void* const rtvExampleNoTypeInfoTable[1];
const void* const rtvExampleNoTypeInfoTable[1] = {nullptr};
}
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=_rtvExampleNoTypeInfoTable")

int main();

extern "C" void __cdecl ExampleEntry()
{
    exit(main());
}
