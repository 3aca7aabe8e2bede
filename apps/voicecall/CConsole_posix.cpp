// CConsole with POSIX calls (Linux).
#include "CConsole.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {
void (*stopHandler)(const char*) = nullptr;

extern "C" void OnSignal(int number)
{
    if (stopHandler != nullptr)
        stopHandler(number == SIGINT ? "Ctrl-C" : "SIGTERM");
}
}  // namespace

void CConsole::OnStopRequest(void (*onStop)(const char*))
{
    stopHandler = onStop;
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A peer that vanishes must not take this end down with it.
    signal(SIGPIPE, SIG_IGN);
}

bool CConsole::OutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

int CConsole::Columns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void CConsole::Write(const std::string& text)
{
    ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

uint64_t CConsole::ProcessId()
{
    return static_cast<uint64_t>(getpid());
}

bool CConsole::MakeTemporaryFile(const std::string& suffix, std::string& path, std::string& error)
{
    std::string name = "/tmp/voicecall-XXXXXX" + suffix;
    const int fd = mkstemps(&name[0], static_cast<int>(suffix.size()));
    if (fd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    close(fd);
    path = name;
    return true;
}

bool CConsole::Readable(const std::string& path, std::string& reason)
{
    if (access(path.c_str(), R_OK) == 0)
        return true;
    reason = std::strerror(errno);
    return false;
}

int CConsole::Run(const std::string& program, const std::vector<std::string>& args, std::string& reason)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        reason = std::strerror(spawned);
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
