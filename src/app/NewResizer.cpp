#include "app/NewResizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>

#include "app/CommandLine.h"
#include "base/Version.h"
#include "pipeline/SourceReader.h"
#include "settings/Registry.h"
#include "settings/Schema.h"
#include "shell/Shell.h"

namespace brenvik {

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The program file itself, links resolved: the new name must keep working whichever link
// the user started this one through.
std::string RunningProgram() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.string();
}

bool InSearchPath(const std::string& folder) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string entry;
    while (std::getline(folders, entry, ':')) {
        if (fs::path(entry).lexically_normal() == fs::path(folder).lexically_normal()) {
            return true;
        }
    }
    return false;
}

// NAME's stored values: the defaults with the options applied; the window's place is left to
// be chosen when NAME's window first opens.
bool StoreSettings(const std::string& name, const Options& options) {
    std::vector<RegValue> values;
    for (const SchemaEntry& entry : SettingsSchema()) {
        const std::string suffix = entry.suffix;
        if (suffix == "-Top" || suffix == "-Left") {
            continue;
        }
        std::visit(
            [&](auto member) {
                const auto& value = options.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    values.push_back({name + suffix, value});
                } else {
                    values.push_back({name + suffix, static_cast<std::int32_t>(value)});
                }
            },
            entry.field);
    }
    return RegWriteValues(kSettingsKey, values);
}

DesktopEntry EntryFor(const std::string& name, const std::string& program) {
    DesktopEntry entry;
    entry.name = name;
    entry.genericName = "Image Resizer";
    entry.comment = "Resizes pictures with the settings of " + name;
    entry.program = program;
    entry.icon = kApplicationId;
    entry.terminalFalse = true;
    entry.categories = {"Graphics", "2DGraphics", "RasterGraphics"};
    entry.mimeTypes = SupportedMimeTypes();
    return entry;
}

int Refuse(std::ostream& err, const StartUp& startUp, const std::string& text) {
    err << startUp.appName << ": " << text << std::endl;
    return kExitUsage;
}

}  // namespace

int MakeNewResizer(const StartUp& startUp, const RunRequest& request, std::ostream& out,
                   std::ostream& err) {
    const std::string& name = request.newResizerName;
    Options options;
    try {
        options = ApplyChanges(Options{}, request.changes);
    } catch (const UsageError& error) {
        return Refuse(err, startUp, error.what());
    }
    const std::string programs = GetUserProgramsPath();
    const std::string applications = GetUserApplicationsPath();
    const std::string program = RunningProgram();
    if (programs.empty() || applications.empty() || program.empty()) {
        return Refuse(err, startUp, "cannot make a resizer: the home folder is unknown");
    }
    const std::string link = programs + "/" + name;
    const std::string entryPath = applications + "/brenvik-" + name + ".desktop";
    for (const std::string& path : {link, entryPath}) {
        if (Exists(path)) {
            return Refuse(err, startUp,
                          "\"" + path + "\" exists already: " + name +
                              " is left as it is (choose another name)");
        }
    }
    std::error_code ignored;
    fs::create_directories(programs, ignored);
    fs::create_directories(applications, ignored);
    if (::symlink(program.c_str(), link.c_str()) != 0) {
        return Refuse(err, startUp,
                      "cannot make the link \"" + link + "\": " + std::strerror(errno));
    }
    if (!WriteDesktopEntry(EntryFor(name, link), entryPath)) {
        ::unlink(link.c_str());
        return Refuse(err, startUp, "cannot write the menu entry \"" + entryPath + "\"");
    }
    if (!StoreSettings(name, options)) {
        ::unlink(entryPath.c_str());
        ::unlink(link.c_str());
        return Refuse(err, startUp, "cannot store the settings of " + name);
    }
    out << "Made the resizer " << name << ": " << link << ", with its menu entry " << entryPath
        << ".\n";
    if (!InSearchPath(programs)) {
        out << programs << " is not in PATH: start it as " << link
            << ", or add the folder to PATH.\n";
    }
    return 0;
}

}  // namespace brenvik
