// CConsole with the Windows console and process API.
#include "CConsole.h"

#include <windows.h>

#include <process.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
void (*stopHandler)(const char*) = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        if (stopHandler != nullptr)
            stopHandler(event == CTRL_C_EVENT       ? "Ctrl-C"
                        : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                                    : "console closed");
        return TRUE;  // handled: the call ends by itself and reports
    }
    return FALSE;
}

// Windows parses a command line back into words: quote each one.
std::string Quoted(const std::string& word)
{
    std::string out = "\"";
    for (char c : word) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

void CConsole::OnStopRequest(void (*onStop)(const char*))
{
    stopHandler = onStop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool CConsole::OutputIsTerminal()
{
    // A console, switched to ANSI control sequences (Windows 10 and later;
    // where that fails the plain one-line-a-second output is used).
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return false;
    const DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (mode & kVirtualTerminal) != 0 || SetConsoleMode(out, mode | kVirtualTerminal);
}

int CConsole::Columns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void CConsole::Write(const std::string& text)
{
    std::fflush(stdout);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

uint64_t CConsole::ProcessId()
{
    return GetCurrentProcessId();
}

bool CConsole::MakeTemporaryFile(const std::string& suffix, std::string& path, std::string& error)
{
    char folder[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n > MAX_PATH) {
        error = "no temporary folder";
        return false;
    }
    // Unique by process id and a counter; CREATE_NEW refuses a name in use.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(folder) + "voicecall-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(++counter) + suffix;
        const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            path = name;
            return true;
        }
    }
    error = "cannot create a temporary file in " + std::string(folder);
    return false;
}

bool CConsole::Readable(const std::string& path, std::string& reason)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

int CConsole::Run(const std::string& program, const std::vector<std::string>& args, std::string& reason)
{
    std::vector<std::string> quoted{Quoted(program)};
    for (const std::string& a : args)
        quoted.push_back(Quoted(a));
    std::vector<const char*> argv;
    for (const std::string& q : quoted)
        argv.push_back(q.c_str());
    argv.push_back(nullptr);
    const intptr_t status = _spawnvp(_P_WAIT, program.c_str(), argv.data());
    if (status == -1) {
        reason = std::strerror(errno);
        return -1;
    }
    return static_cast<int>(status);
}
