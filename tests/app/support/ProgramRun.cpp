/*
 * Runs programs for tests with an exact environment and collects their exit status, output and
 * errors. RunProgram and RunProgramOnTerminal share Run, which spawns the program, polls it until
 * it ends or the time limit passes, then reads back its streams. They differ only in where the
 * errors go: to a file, or to a pseudo-terminal that Run must keep emptying. StartedProgram
 * instead leaves a program running in the background for as long as the object lives.
 */
#include "app/support/ProgramRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik::test {

namespace {

// Searches the PATH of the environment meant for the program, not the test's own, because
// posix_spawn does no search itself. With "PATH=/a:/b", "tool" is tried as /a/tool, then /b/tool.
// A name with a slash, or one not found, comes back unchanged.
std::string FindInPath(const std::string& program, const std::vector<std::string>& environment) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    for (const std::string& variable : environment) {
        if (!variable.starts_with("PATH=")) {
            continue;
        }
        std::istringstream folders(variable.substr(5));
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (::access((folder + "/" + program).c_str(), X_OK) == 0) {
                return folder + "/" + program;
            }
        }
    }
    return program;
}

// The result borrows the strings' memory, so they must outlive it unchanged. The closing null
// marks the end of the list for posix_spawn, which takes no count.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& text : strings) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

constexpr int kWriteAfresh = O_WRONLY | O_CREAT | O_TRUNC;

// Starts program with exactly the given environment, its standard input read from inPath, its
// output written to outPath and its errors to errorsPath (opened with errorsFlags); -1 when it
// cannot be started.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::string& inPath,
            const std::string& outPath, const std::string& errorsPath,
            int errorsFlags = kWriteAfresh) {
    std::vector<std::string> argumentStrings = {program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Pointers(argumentStrings);
    std::vector<char*> envp = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), kWriteAfresh, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), errorsFlags, 0644);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno, and pid is meaningful only
    // when that number is 0.
    const int spawned = posix_spawn(&pid, FindInPath(program, environment).c_str(), &actions,
                                    nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// A pseudo-terminal: the program writes to its secondary side, the test reads the primary.
class Terminal {
  public:
    explicit Terminal(unsigned short columns) {
        primary_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // After a failure here secondaryPath_ stays empty, so a program told to write its errors
        // there has nothing it can open.
        if (primary_ < 0 || ::grantpt(primary_) != 0 || ::unlockpt(primary_) != 0) {
            return;
        }
        secondaryPath_ = ::ptsname(primary_);
        // Held open here too, so that the primary side never reads a hang-up.
        secondary_ = ::open(secondaryPath_.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        ::tcgetattr(secondary_, &raw);
        ::cfmakeraw(&raw);  // bytes as written: no "\r" added before "\n"
        ::tcsetattr(secondary_, TCSANOW, &raw);
        // 24 rows and the requested columns; the two zeros are the size in pixels, left
        // unspecified.
        const winsize size{24, columns, 0, 0};
        ::ioctl(secondary_, TIOCSWINSZ, &size);
        ::fcntl(primary_, F_SETFL, O_NONBLOCK);
    }
    ~Terminal() {
        for (const int fd : {primary_, secondary_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // A copy would close the same descriptors a second time.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const std::string& SecondaryPath() const { return secondaryPath_; }
    // Takes what the program has written so far.
    void Drain() {
        char buffer[4096];
        // The primary side is non-blocking, so read returns -1 once nothing is waiting and the
        // loop ends instead of stalling the caller.
        for (ssize_t got; (got = ::read(primary_, buffer, sizeof buffer)) > 0;) {
            received_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    const std::string& Received() const { return received_; }

  private:
    int primary_ = -1;
    int secondary_ = -1;
    std::string secondaryPath_;
    std::string received_;
};

ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& input,
               std::chrono::seconds limit, Terminal* terminal) {
    // Files rather than pipes hold the streams, so a program with much output never blocks waiting
    // for a reader.
    const TempFolder streams;
    WriteFileText(streams / "in", input);
    ProgramRun run;
    // O_NOCTTY keeps the pseudo-terminal from becoming the program's controlling terminal.
    const pid_t pid = terminal != nullptr
                          ? Spawn(program, arguments, environment, streams / "in", streams / "out",
                                  terminal->SecondaryPath(), O_RDWR | O_NOCTTY)
                          : Spawn(program, arguments, environment, streams / "in", streams / "out",
                                  streams / "errors");
    if (pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the program still runs, which leaves room to check
        // the deadline and drain the terminal between polls.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                // Marks the test as failed without leaving the function, so the output written up
                // to the kill is still returned.
                ADD_FAILURE() << program << " did not end within the time limit";
                break;
            }
            // A terminal buffers only a limited amount: undrained, a program with many messages
            // would block in its write until the time limit.
            if (terminal != nullptr) {
                terminal->Drain();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Follows the shell's convention: an exit with 3 gives 3, a kill by SIGKILL (9) gives 137.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = ReadFileText(streams / "out");
    if (terminal != nullptr) {
        // Picks up what was written between the last poll and the program's end.
        terminal->Drain();
        run.errors = terminal->Received();
    } else {
        run.errors = ReadFileText(streams / "errors");
    }
    return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const std::string& input,
                      std::chrono::seconds limit) {
    return Run(program, arguments, environment, input, limit, nullptr);
}

// Only the errors reach the terminal; the input is empty and the output still goes to a file.
ProgramRun RunProgramOnTerminal(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment, unsigned short columns,
                                std::chrono::seconds limit) {
    Terminal terminal(columns);
    return Run(program, arguments, environment, {}, limit, &terminal);
}

StartedProgram::StartedProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment)
    : pid_(Spawn(program, arguments, environment, "/dev/null", "/dev/null", "/dev/null")) {}

// Waiting after SIGTERM reaps the process, so it is gone before the test continues. A program that
// never started has pid_ -1, which kill would take as every process it may signal, hence the
// check.
StartedProgram::~StartedProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace brenvik::test
