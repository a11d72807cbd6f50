/*
 * Looks up the user's folders, builds the text of desktop entries and writes them as new files.
 * CreateShortcut and WriteDesktopEntry both go through DesktopEntryText, which escapes the values
 * or refuses the entry, and then through WriteNewFile, which does not replace an existing file.
 * Failure travels up as an empty string, an empty optional or false, with no reason attached.
 * UpdateDesktopDatabase is a step of its own, which runs an external tool and waits for it.
 */
#include "shell/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "base/FileIo.h"
#include "base/Translate.h"
#include "base/UserFolders.h"
#include "base/Version.h"

// POSIX leaves the declaration of this variable to the program. It hands the current environment
// to the tool started in UpdateDesktopDatabase.
extern char** environ;

namespace brenvik {

namespace {

// user-dirs.dirs holds a handful of short lines; stop reading anything far larger.
constexpr std::size_t kMaxUserDirsLines = 1000;

// A value of user-dirs.dirs: "$HOME/Desktop" or "/abs/path", usually quoted, with shell
// backslash escapes inside the quotes. Returns "" for anything else.
std::string UserDirValue(std::string_view value, const std::string& home) {
    // std::getline removes only the line feed, so a file with CRLF line ends leaves a carriage
    // return here, which would hide the closing quote.
    if (!value.empty() && value.back() == '\r') {
        value.remove_suffix(1);
    }
    std::string text;
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
            // The backslash is dropped and the character after it taken as it is, so \" gives a
            // plain quote. A backslash at the very end has nothing to escape and is kept.
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            text.push_back(value[i]);
        }
    } else {
        text = value;
    }
    constexpr std::string_view kHome = "$HOME";
    // $HOME must end there or be followed by a slash. "$HOME/Desktop" with home "/home/u" gives
    // "/home/u/Desktop", while "$HOMEWORK/x" is not expanded and is refused below for not starting
    // with a slash.
    if (text.compare(0, kHome.size(), kHome) == 0 &&
        (text.size() == kHome.size() || text[kHome.size()] == '/')) {
        if (home.empty()) {
            return std::string();
        }
        text.replace(0, kHome.size(), WithoutTrailingSlash(home));
    }
    return text.empty() || text.front() != '/' ? std::string() : WithoutTrailingSlash(text);
}

std::string DesktopFolder() {
    const std::string home = AbsolutePathVariable("HOME");
    const std::string configHome = GetConfigHomePath();
    const std::string userDirs = configHome + "/user-dirs.dirs";
    struct stat info {};
    // Only a regular file is opened: opening a named pipe, for instance, could block until
    // something writes to it.
    if (!configHome.empty() && ::stat(userDirs.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::ifstream file(userDirs);
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
        std::string line;
        std::string desktop;
        for (std::size_t count = 0; count < kMaxUserDirsLines && std::getline(file, line);
             ++count) {
            if (line.compare(0, kKey.size(), kKey) == 0) {
                // A later line replaces an earlier one, as it would if a shell ran the file. If
                // the last one is unusable, desktop is empty again and the fallback below applies.
                desktop = UserDirValue(std::string_view(line).substr(kKey.size()), home);
            }
        }
        if (!desktop.empty()) {
            return desktop;
        }
    }
    // Without a home folder the result is empty; otherwise it would name "/Desktop" in the root.
    return home.empty() ? std::string() : WithoutTrailingSlash(home) + "/Desktop";
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t code = lead;
        // The smallest code point that needs this many bytes; it exposes overlong forms. C0 AF
        // decodes to 0x2F, below the 0x80 of two-byte sequences, and is refused.
        char32_t minimum = 0;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0x80) {
            // Reached by a continuation byte without a lead (80 to BF) and by F5 to FF, which
            // begin no sequence.
            return false;
        }
        // The sequence would run past the end of the text; the loop below relies on this check
        // when it reads the following bytes.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 =
            // 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // The upper bound is still needed after the lead check, since F4 90 80 80 decodes to
        // 0x110000. The last range is the surrogates, which UTF-8 does not allow.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A string value of a desktop entry: backslash, line breaks and tab written as escapes,
// a leading space as "\s", so that the value stays on its line and reads back unchanged.
// Other control characters and invalid UTF-8 have no form in a desktop entry.
std::optional<std::string> DesktopString(std::string_view text) {
    if (!IsValidUtf8(text)) {
        return std::nullopt;
    }
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case ' ':
                escaped += (i == 0) ? "\\s" : " ";
                break;
            default:
                // The cast matters where char is signed: bytes of a multi-byte character would be
                // negative there, and non-ASCII text would be refused.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    return std::nullopt;
                }
                escaped.push_back(c);
        }
    }
    return escaped;
}

// The program path as one quoted argument of an Exec line: inside the double quotes, '"',
// '`', '$' and '\' are escaped with a backslash; '%' is doubled so that it is not taken
// for a field code. The result still needs the string escaping of DesktopString.
std::string QuotedExecArgument(std::string_view path) {
    // The path /opt/a$b 100% becomes "/opt/a\$b 100%%" here. DesktopString then doubles the
    // backslash, and a reader undoes the two layers in the reverse order.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted.push_back('\\');
        } else if (c == '%') {
            quoted.push_back('%');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string FolderOfTarget(const std::string& target) {
    // "/opt/tool" gives "/opt" and "/tool" gives "/". A target without a slash gives "", and the
    // entry then has no Path line.
    const auto slash = target.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : target.substr(0, slash);
}

std::string NameFromTarget(const std::string& target) {
    const auto slash = target.find_last_of('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Only the last extension goes: "/opt/tool.v2.bin" gives "tool.v2". A name whose only dot
    // comes first gives "", which CreateShortcut refuses.
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A list value of a desktop entry: every item followed by ";".
std::optional<std::string> DesktopList(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) {
        const auto value = DesktopString(item);
        // A semicolon inside an item would split it in two when the list is read, so the whole
        // list is refused. The items "a" and "b" give "a;b;".
        if (!value || value->find(';') != std::string::npos) {
            return std::nullopt;
        }
        list += *value + ";";
    }
    return list;
}

std::optional<std::string> LauncherText(const std::string& target, const std::string& name) {
    DesktopEntry entry;
    entry.name = name;
    entry.comment = Tr("Description ...");
    entry.program = target;
    entry.folder = FolderOfTarget(target);
    entry.icon = kApplicationId;  // the program's icon, as the shell shows it for a link
    return DesktopEntryText(entry);
}

// Executable wherever the file is readable, as file managers require of a trusted launcher;
// the umask has already shaped the read bits.
bool MakeExecutable(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    // Keeps the permission bits and drops the file type that st_mode also carries.
    const mode_t mode = info.st_mode & 07777;
    // Shifting the read bits right by two turns them into the execute bits of the same classes:
    // 0644 gives 0444 >> 2 = 0111 and so 0755, and 0600 gives 0700.
    return ::fchmod(fd, mode | ((mode & 0444) >> 2)) == 0;
}

// Creates the file only if no file of that name exists (O_EXCL also refuses symbolic
// links), so a launcher the user already has, or one another copy has just written, is
// never overwritten. A file that could not be completed is removed again.
bool WriteNewFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, text.data(), text.size()) && MakeExecutable(fd);
    // Closed in a statement of its own, so that the descriptor is released even when writing
    // failed. The result counts because some file systems report a write error only at this point.
    const bool closed = ::close(fd) == 0;
    // Removing the file is right only here, after this call created it; the early return above
    // leaves alone a file that was already there.
    if (!written || !closed) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> DesktopEntryText(const DesktopEntry& entry) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    // Appends one line, or reports false when the value has no form in a desktop entry. The two
    // helpers below count an empty optional field as success and write no line for it.
    const auto add = [&](const char* key, const std::optional<std::string>& value) {
        if (!value) {
            return false;
        }
        text += std::string(key) + "=" + *value + "\n";
        return true;
    };
    const auto addText = [&](const char* key, const std::string& value) {
        return value.empty() || add(key, DesktopString(value));
    };
    const auto addList = [&](const char* key, const std::vector<std::string>& items) {
        return items.empty() || add(key, DesktopList(items));
    };
    // The order of the calls is the order of the lines, and && stops at the first value that
    // cannot be written; the partial text is then dropped. %F, which stands for the list of files,
    // is added after the quoting, because QuotedExecArgument would double its percent sign and
    // field codes do not belong inside quotes.
    const bool complete =
        add("Name", DesktopString(entry.name)) && addText("GenericName", entry.genericName) &&
        addText("Comment", entry.comment) &&
        add("Exec", DesktopString(QuotedExecArgument(entry.program) + " %F")) &&
        addText("Path", entry.folder) && addText("Icon", entry.icon) &&
        (!entry.terminalFalse || add("Terminal", std::string("false"))) &&
        addList("Categories", entry.categories) && addList("MimeType", entry.mimeTypes) &&
        addList("Keywords", entry.keywords);
    if (!complete) {
        return std::nullopt;
    }
    return text;
}

bool WriteDesktopEntry(const DesktopEntry& entry, const std::string& path) {
    try {
        const auto text = DesktopEntryText(entry);
        // False also means that a file of this name already exists; the caller cannot tell that
        // from a failed write.
        return text && WriteNewFile(path, *text);
    } catch (...) {
        return false;
    }
}

std::string GetUserProgramsPath() {
    try {
        const std::string home = AbsolutePathVariable("HOME");
        return home.empty() ? std::string() : WithoutTrailingSlash(home) + "/.local/bin";
    } catch (...) {
        return std::string();
    }
}

std::string GetUserApplicationsPath() {
    const std::string data = GetSpecialFolderPath(CSIDL_APPDATA);
    // The test keeps an unknown data folder from turning into "/applications" in the root.
    return data.empty() ? std::string() : data + "/applications";
}

std::string GetSpecialFolderPath(int csidl) {
    try {
        switch (csidl) {
            case CSIDL_DESKTOPDIRECTORY:
                return DesktopFolder();
            case CSIDL_APPDATA:
                return XdgFolder("XDG_DATA_HOME", "/.local/share");
            default:
                return std::string();
        }
    } catch (...) {
        return std::string();
    }
}

bool CreateShortcut(const std::string& target, const std::string& folder, const std::string& name) {
    try {
        const std::string linkName = name.empty() ? NameFromTarget(target) : name;
        // A slash in the name would lead to another folder. A NUL character would end the path
        // early when it is passed on as a C string, so the file would get a different name.
        if (target.empty() || folder.empty() || linkName.empty() ||
            linkName.find('/') != std::string::npos ||
            (target + folder + linkName).find('\0') != std::string::npos) {
            return false;
        }
        // The text is built before anything is created, so a value that cannot be written leaves
        // no file behind.
        const auto text = LauncherText(target, linkName);
        if (!text) {
            return false;
        }
        const std::string separator = folder.back() == '/' ? "" : "/";
        return WriteNewFile(folder + separator + linkName + ".desktop", *text);
    } catch (...) {
        return false;
    }
}

bool UpdateDesktopDatabase(const std::string& applicationsFolder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool gets no input and its output is discarded. The actions run in the order they are
    // added, so standard error is duplicated from a standard output that already points to
    // /dev/null.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const char* tool = "update-desktop-database";
    char* const arguments[] = {const_cast<char*>(tool), const_cast<char*>("-q"),
                               const_cast<char*>(applicationsFolder.c_str()), nullptr};
    pid_t child = 0;
    // The tool is looked up in PATH and gets the folder as one argument, with no shell to split or
    // expand it. An error comes back as the return value, not through errno.
    const int spawned = ::posix_spawnp(&child, tool, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    // Blocks until the tool ends, and also collects its exit status so that no zombie process
    // remains. A signal that interrupts the wait only starts it again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // The exit code has a meaning only if the tool ended by itself; a tool killed by a signal
    // counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace brenvik
