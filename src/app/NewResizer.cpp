#include "app/NewResizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/CommandLine.h"
#include "base/Translate.h"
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

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The program file itself, links resolved: the new name must keep working whichever link
// the user started this one through.
std::string RunningProgram() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.string();
}

std::string SearchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "";
}

bool InSearchPath(const std::string& folder) {
    std::istringstream folders(SearchPath());
    std::string entry;
    while (std::getline(folders, entry, ':')) {
        if (fs::path(entry).lexically_normal() == fs::path(folder).lexically_normal()) {
            return true;
        }
    }
    return false;
}

// What already answers to NAME: the link or the menu entry the new resizer would take, or a
// command NAME in PATH, which a link in ~/.local/bin would hide when that folder comes first.
// "" when there is none.
std::string ExistingName(const std::string& name, const std::string& link,
                         const std::string& entryPath) {
    for (const std::string& path : {link, entryPath}) {
        if (Exists(path)) {
            return path;
        }
    }
    return ResolveProgramPath(name, SearchPath(), CurrentDirectory());
}

// Undoes the steps done so far unless Keep() is called: a resizer is made whole or not at
// all.
class Steps {
  public:
    Steps() = default;
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    ~Steps() {
        for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
            (*step)();
        }
    }
    void Done(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
    void Keep() { undo_.clear(); }

  private:
    std::vector<std::function<void()>> undo_;
};

// Makes folder and the folders above it that are missing, as mkdir -p does; the folders
// made are removed again (when still empty) if a later step fails. Returns the system's
// reason when a folder cannot be made, "" on success. A file in the way is "Not a
// directory".
std::string MakeFolder(const std::string& folder, Steps& steps) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0777) == 0) {
            steps.Done([prefix] { ::rmdir(prefix.c_str()); });
        } else if (errno != EEXIST || !IsFolder(prefix)) {
            return std::strerror(errno == EEXIST ? ENOTDIR : errno);
        }
        if (slash == std::string::npos || slash + 1 == folder.size()) {
            return {};
        }
    }
}

DesktopEntry EntryFor(const std::string& name, const std::string& program) {
    DesktopEntry entry;
    entry.name = name;
    entry.genericName = Tr("Image Resizer");
    entry.comment = Fill(Tr("Resizes pictures with the settings of %1"), {name});
    entry.program = program;
    entry.icon = kApplicationId;
    entry.terminalFalse = true;
    entry.categories = {"Graphics", "2DGraphics", "RasterGraphics"};
    entry.mimeTypes = SupportedMimeTypes();
    return entry;
}

int Refuse(std::ostream& err, const StartUp& startUp, const std::string& text) {
    err << UsageLine(startUp.appName, text) << std::endl;
    return kExitUsage;
}

}  // namespace

int MakeNewResizer(const StartUp& startUp, const RunRequest& request, std::ostream& out,
                   std::ostream& err) {
    const std::string& name = request.newResizerName;
    Options options;
    try {
        options = ApplyChanges(Options{}, request.changes, OutFolder::MayBeMissing);
    } catch (const UsageError& error) {
        return Refuse(err, startUp, error.what());
    }
    const std::string programs = GetUserProgramsPath();
    const std::string applications = GetUserApplicationsPath();
    const std::string program = RunningProgram();
    if (programs.empty() || applications.empty() || program.empty()) {
        return Refuse(err, startUp, Tr("cannot make a resizer: the home folder is unknown"));
    }
    const std::string link = programs + "/" + name;
    const std::string entryPath = applications + "/brenvik-" + name + ".desktop";
    if (const std::string existing = ExistingName(name, link, entryPath); !existing.empty()) {
        return Refuse(err, startUp,
                      Fill(Tr("\"%1\" exists already: %2 is left as it is (choose another name)"),
                           {existing, name}));
    }
    const std::string keyFile = KeyFilePath(kSettingsKey);
    if (const std::string problem = KeyFileProblem(kSettingsKey); !problem.empty()) {
        return Refuse(err, startUp,
                      // TRANSLATORS: %2 says what is wrong with the file, as in "is not a
                      // regular file".
                      Fill(Tr("the settings file \"%1\" %2: %3 is not made (the file is left as "
                              "it is)"),
                           {keyFile, problem, name}));
    }
    if (HasStoredSettings(name)) {
        return Refuse(err, startUp,
                      Fill(Tr("settings of %1 are stored already in \"%2\": %1 is left as it is "
                              "(choose another name)"),
                           {name, keyFile}));
    }

    Steps steps;
    if (options.targetFolder) {
        // Made at once, so that the user sees where the files will go; stored absolute, so
        // that it is the same folder wherever the resizer is started.
        options.targetDir = MakeAbsolute(options.targetDir, CurrentDirectory());
        if (const std::string why = MakeFolder(options.targetDir, steps); !why.empty()) {
            return Refuse(err, startUp,
                          Fill(Tr("cannot make the folder \"%1\" given to --out: %2"),
                               {options.targetDir, why}));
        }
    }
    std::error_code ignored;
    fs::create_directories(programs, ignored);
    fs::create_directories(applications, ignored);
    if (::symlink(program.c_str(), link.c_str()) != 0) {
        return Refuse(err, startUp,
                      Fill(Tr("cannot make the link \"%1\": %2"), {link, std::strerror(errno)}));
    }
    steps.Done([link] { ::unlink(link.c_str()); });
    if (!WriteDesktopEntry(EntryFor(name, link), entryPath)) {
        return Refuse(err, startUp, Fill(Tr("cannot write the menu entry \"%1\""), {entryPath}));
    }
    steps.Done([entryPath] { ::unlink(entryPath.c_str()); });
    // NAME's stored values: the defaults with the options applied.
    if (!WritePresetOptions(name, options)) {
        return Refuse(err, startUp, Fill(Tr("cannot store the settings of %1"), {name}));
    }
    steps.Keep();
    // File managers read which programs open which types from a cache.
    UpdateDesktopDatabase(applications);
    out << Fill(Tr("Made the resizer %1: %2, with its menu entry %3.\n"), {name, link, entryPath});
    if (!InSearchPath(programs)) {
        out << Fill(Tr("%1 is not in PATH: start it as %2, or add the folder to PATH.\n"),
                    {programs, link});
    }
    return 0;
}

}  // namespace brenvik
