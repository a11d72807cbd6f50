#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace brenvik::test {

// What a program run left: its exit status (128 + the signal when a signal ended it), and
// what it wrote to standard output and standard error.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string errors;
};

// Runs a program with exactly the given environment, input on its standard input, and waits
// for it; argv[0] is program as given (searched in the environment's PATH when it has no
// "/"). A program still running after `limit` is killed and the test fails.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const std::string& input = {},
                      std::chrono::seconds limit = std::chrono::seconds(120));

// As RunProgram, with standard error a terminal of the given width (a pseudo-terminal that
// passes bytes as they are written): errors holds what the terminal received.
ProgramRun RunProgramOnTerminal(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment,
                                unsigned short columns = 80,
                                std::chrono::seconds limit = std::chrono::seconds(120));

// A program started with exactly the given environment and left running, its output
// thrown away; ended (SIGTERM, then waited for) when the object goes.
class StartedProgram {
  public:
    StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool Started() const { return pid_ > 0; }

  private:
    int pid_ = -1;
};

}  // namespace brenvik::test
