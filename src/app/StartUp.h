#pragma once

#include <string>
#include <vector>

namespace brenvik {

// What the program learns from how it was started, before any window or batch.
struct StartUp {
    // The running program as invoked, absolute but not resolved through symbolic links, so
    // a symlink under another name is a program of its own.
    std::string programPath;
    // The program's file name without extension: the prefix of every setting's name and the
    // desktop launcher's name.
    std::string appName;
    // The arguments after the program name, as given (app/Arguments.h reads them).
    std::vector<std::string> arguments;
};

StartUp ReadStartUp(int argc, const char* const* argv);

// Makes argv0 absolute: kept when absolute, joined to currentDir when it holds a "/",
// otherwise searched in the folders of pathVariable (an empty entry is the current
// folder). Returns "" when no executable file is found there.
std::string ResolveProgramPath(const std::string& argv0, const std::string& pathVariable,
                               const std::string& currentDir);

// The absolute form of path, without "." components and doubled separators, which never
// change the file a path names. ".." is kept: through a symbolic link it is not lexical.
// "" when path is relative and currentDir is empty.
std::string MakeAbsolute(const std::string& path, const std::string& currentDir);

// The current folder, or "" when it cannot be had.
std::string CurrentDirectory();

// The running program's path: argv0 resolved as above, or the kernel's name for the
// running executable when argv0 cannot be found.
std::string ProgramPath(const char* argv0);

std::string AppNameOf(const std::string& programPath);

// A regular file this process may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace brenvik
