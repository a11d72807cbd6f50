/*
 * Works out which file the process was started from, and derives the application name and the
 * argument list from that. ReadStartUp runs the steps in order: the path comes first, since the
 * name is cut from it. The path is argv0 made absolute or looked up along PATH, with
 * /proc/self/exe as the fallback. Failures travel as empty strings, not exceptions.
 */
#include "app/StartUp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/PathText.h"

namespace brenvik {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // Folders usually carry execute bits too, so access alone would accept them. stat follows
    // links, so a link to an executable passes.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string MakeAbsolute(const std::string& path, const std::string& currentDir) {
    const bool relative = path.empty() || path.front() != '/';
    if (relative && currentDir.empty()) {
        return {};
    }
    // With currentDir "/home/u", "./bin//tool" is split from "/home/u/./bin//tool" and rebuilt as
    // "/home/u/bin/tool".
    std::istringstream parts(relative ? currentDir + "/" + path : path);
    std::string result;
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (!part.empty() && part != ".") {
            result += "/" + part;
        }
    }
    // Nothing is left of "/" or "/." after the split, which means the root folder.
    return result.empty() ? "/" : result;
}

std::string CurrentDirectory() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

namespace {

// The folders of a PATH value in order; an empty entry, also a leading or trailing ":",
// is the current folder.
std::vector<std::string> SearchFolders(const std::string& pathVariable) {
    std::vector<std::string> folders;
    std::string::size_type start = 0;
    while (true) {
        const auto colon = pathVariable.find(':', start);
        // For the last entry colon is npos, and substr cuts the oversized count at the end of the
        // text.
        const auto entry = pathVariable.substr(start, colon - start);
        folders.push_back(entry.empty() ? "." : entry);
        if (colon == std::string::npos) {
            return folders;
        }
        start = colon + 1;
    }
}

std::string RunningExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace

std::string ResolveProgramPath(const std::string& argv0, const std::string& pathVariable,
                               const std::string& currentDir) {
    if (argv0.empty()) {
        return {};
    }
    if (argv0.find('/') != std::string::npos) {
        const std::string path = MakeAbsolute(argv0, currentDir);
        // An empty path from MakeAbsolute fails the check here, so it needs no test of its own.
        return IsExecutableFile(path) ? path : std::string();
    }
    if (pathVariable.empty()) {
        return {};
    }
    for (const std::string& folder : SearchFolders(pathVariable)) {
        // Without a current folder, relative entries give "" and are passed over, while absolute
        // ones are still tried.
        const std::string candidate = MakeAbsolute(folder + "/" + argv0, currentDir);
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

std::string ProgramPath(const char* argv0) {
    const char* pathVariable = std::getenv("PATH");
    const std::string resolved = ResolveProgramPath(
        argv0 ? argv0 : "", pathVariable ? pathVariable : "", CurrentDirectory());
    // The fallback has its links resolved, so a program started through a link then gets its
    // target's name.
    return resolved.empty() ? RunningExecutable() : resolved;
}

std::string AppNameOf(const std::string& programPath) {
    return RemoveExtension(FileNamePart(programPath));
}

StartUp ReadStartUp(int argc, const char* const* argv) {
    StartUp startUp;
    startUp.programPath = ProgramPath(argc > 0 ? argv[0] : nullptr);
    startUp.appName = AppNameOf(startUp.programPath);
    for (int i = 1; i < argc; ++i) {
        startUp.arguments.emplace_back(argv[i]);
    }
    return startUp;
}

}  // namespace brenvik
