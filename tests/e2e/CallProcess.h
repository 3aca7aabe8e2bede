// Runs voicecall as a child process with its output in files, and finds
// free UDP ports on loopback for it.
#ifndef E2E_CALLPROCESS_H
#define E2E_CALLPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

class CallProcess {
public:
    // Starts voicecall with these arguments; output goes to outputPrefix.out/.err.
    // program replaces the voicecall of this build, e.g. with a Windows
    // voicecall.exe behind the Wine wrapper (its words, then args). The
    // child runs in a process group of its own, which a timeout kills
    // whole.
    CallProcess(const std::vector<std::string>& args, const std::string& outputPrefix,
                const std::vector<std::string>& program = {});
    ~CallProcess();

    // Waits at most timeoutSeconds; the exit status, or -1 when it had to be
    // killed or did not exit normally.
    int Wait(double timeoutSeconds);
    // Sends the child (not its group) a signal, as Ctrl-C or kill would.
    void Signal(int signal);
    // Whether it is still running (false once it exited or was reaped).
    bool Running();
    // Waits at most timeoutSeconds for text in its standard output.
    bool WaitForOutput(const std::string& text, double timeoutSeconds) const;
    std::string Stdout() const;
    std::string Stderr() const;

    // A UDP port on 127.0.0.1 that was free a moment ago.
    static int FreePort();
    // A fresh directory under the system's temporary directory.
    static std::string TempDir(const std::string& tag);

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    bool done_ = false;
    int status_ = -1;
};

// Runs voicecall (or program) to the end and returns its exit status, with
// its output.
int RunVoicecall(const std::vector<std::string>& args, std::string& out, std::string& err,
                 const std::vector<std::string>& program = {});

#endif  // E2E_CALLPROCESS_H
