// What voicecall needs of the console and the process besides the network:
// Ctrl-C, whether output is a terminal and how wide, writing a status line
// in one piece, temporary files, and running gnuplot. POSIX calls on Linux
// (CConsole_posix.cpp), the console and process API on Windows
// (CConsole_windows.cpp).
#ifndef VOICECALL_CCONSOLE_H
#define VOICECALL_CCONSOLE_H

#include <cstdint>
#include <string>
#include <vector>

class CConsole {
public:
    // onStop runs once per Ctrl-C (or SIGTERM, or closing the console) and
    // may only set a flag; how names the request ("Ctrl-C", "SIGTERM",
    // "Ctrl-Break", "console closed"), a string that lives for ever. A
    // broken pipe does not end the process.
    static void OnStopRequest(void (*onStop)(const char* how));
    // Standard output is a terminal (a console window on Windows) that
    // understands the ANSI control sequences of the status line.
    static bool OutputIsTerminal();
    // Columns of that terminal; 0 when unknown.
    static int Columns();
    // Writes text to standard output in one call, unbuffered.
    static void Write(const std::string& text);
    static uint64_t ProcessId();
    // Creates an empty file for the program's own use, named with suffix
    // (".wav"), in the temporary folder.
    static bool MakeTemporaryFile(const std::string& suffix, std::string& path, std::string& error);
    // False with the reason when path cannot be opened for reading.
    static bool Readable(const std::string& path, std::string& reason);
    // Runs program (searched on PATH) with args and waits for it: its exit
    // code, or -1 with the reason when it could not be started.
    static int Run(const std::string& program, const std::vector<std::string>& args, std::string& reason);
};

#endif  // VOICECALL_CCONSOLE_H
