#include "app/WindowProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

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

}  // namespace brenvik
