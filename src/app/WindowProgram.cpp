#include "app/WindowProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/FileIo.h"
#include "base/Translate.h"

namespace brenvik {

namespace {

// Names the descriptor of the X connection handed over to the window program.
constexpr char kInheritedProbeVariable[] = "BRENVIK_DISPLAY_PROBE_FD";

// Keeps the probe's connection open in the program that replaces this one and tells it
// which descriptor that is.
void HandOverDisplayProbe(const DisplayProbe& display) {
    const int fd = display.XConnectionFd();
    if (fd < 0) {
        return;
    }
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0) {
        ::setenv(kInheritedProbeVariable, std::to_string(fd).c_str(), 1);
    }
}

// The child that does the window program's work, in the process waiting for it.
pid_t workingChild = -1;
// In that child: the pipe's end on which its status goes to the waiting process.
int releaseFd = -1;

// The signals that end a program, as a terminal, a session's end or kill send them.
constexpr int kPassedOnSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void PassOnToChild(int signal) {
    if (workingChild > 0) {
        ::kill(workingChild, signal);
    }
}

// In the waiting process: passes on the ending signals that are not ignored.
void PassOnEndingSignals() {
    for (const int signal : kPassedOnSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = PassOnToChild;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

// Ends the waiting process as its child ended: with its status, or by the same signal.
[[noreturn]] void EndAsChildEnded(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

std::string WindowProgramPath() {
    std::error_code error;
    // The kernel's name for the running file: links the user started it through resolved.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path folder = executable.parent_path();
    for (const auto& candidate :
         {folder / kWindowProgramName, folder / "../libexec/brenvik" / kWindowProgramName}) {
        if (IsExecutableFile(candidate.string())) {
            return candidate.lexically_normal().string();
        }
    }
    return {};
}

std::string StartWindowProgram(const StartUp& startUp, int argc, char** argv,
                               const DisplayProbe& display) {
    const std::string windowProgram = WindowProgramPath();
    if (windowProgram.empty()) {
        return Fill(Tr("%1 was not found beside the program"), {kWindowProgramName});
    }
    std::vector<char*> arguments(argv, argv + argc);
    if (arguments.empty()) {
        arguments.push_back(nullptr);
    }
    if (!startUp.programPath.empty()) {
        arguments[0] = const_cast<char*>(startUp.programPath.c_str());
    }
    arguments.push_back(nullptr);
    HandOverDisplayProbe(display);
    ::execv(windowProgram.c_str(), arguments.data());
    const int failure = errno;
    ::unsetenv(kInheritedProbeVariable);
    return windowProgram + ": " + std::strerror(failure);
}

void CloseInheritedDisplayProbe() {
    const char* value = std::getenv(kInheritedProbeVariable);
    if (value == nullptr) {
        return;
    }
    const std::string text(value);
    ::unsetenv(kInheritedProbeVariable);
    int fd = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    struct stat info {};
    // Only a socket is closed: the variable may have come from somewhere else.
    if (error == std::errc() && end == text.data() + text.size() && fd > STDERR_FILENO &&
        ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) {
        ::close(fd);
    }
}

bool WaylandPlatformChosen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string_view(platform).starts_with("wayland");
}

void ContinueInReleasableChild() {
    int statusPipe[2];
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) {
        return;
    }
    // Nothing is buffered twice.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(statusPipe[0]);
        ::close(statusPipe[1]);
        return;
    }
    if (child == 0) {
        ::close(statusPipe[0]);
        releaseFd = statusPipe[1];
        return;
    }
    ::close(statusPipe[1]);
    workingChild = child;
    PassOnEndingSignals();
    unsigned char status = 0;
    ssize_t got = 0;
    do {
        got = ::read(statusPipe[0], &status, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) {
        ::_exit(status);  // the child goes on serving the clipboard
    }
    EndAsChildEnded(child);
}

void ReleaseStarter(int status) {
    if (releaseFd < 0) {
        return;
    }
    std::cout.flush();
    std::fflush(nullptr);
    const auto byte = static_cast<unsigned char>(status);
    WriteAll(releaseFd, &byte, 1);
    ::close(releaseFd);
    releaseFd = -1;
    // Nothing that read this program's output waits for it any more, and closing the
    // terminal does not end it.
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            ::dup2(nothing, stream);
        }
        ::close(nothing);
    }
    ::setsid();
}

}  // namespace brenvik
