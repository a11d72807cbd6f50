#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brenvik {

// Special-folder identifiers the program asks for.
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;  // the user's desktop folder
inline constexpr int CSIDL_APPDATA = 0x001A;           // the user's data folder

// The folder's path without a trailing "/", or "" when it cannot be resolved.
// CSIDL_DESKTOPDIRECTORY is XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else
// $HOME/Desktop; CSIDL_APPDATA is $XDG_DATA_HOME, else $HOME/.local/share. Relative XDG
// values are ignored, as the XDG base directory rules ask.
std::string GetSpecialFolderPath(int csidl);

// The folder of the user's own programs, ~/.local/bin; "" without $HOME.
std::string GetUserProgramsPath();

// The folder of the user's desktop entries, $XDG_DATA_HOME/applications (by default
// ~/.local/share/applications); "" without either.
std::string GetUserApplicationsPath();

// A freedesktop desktop entry of an application that takes files: "Exec=" is the quoted
// program with "%F". Empty fields are left out.
struct DesktopEntry {
    std::string name;
    std::string genericName;
    std::string comment;
    std::string program;  // the program's path
    std::string folder;   // Path=: the folder the program starts in
    std::string icon;
    bool terminalFalse = false;  // Terminal=false
    std::vector<std::string> categories;
    std::vector<std::string> mimeTypes;
    std::vector<std::string> keywords;
};

// The entry's text, each value escaped (or quoted, for the program) so that it stays one
// value; nothing when a value cannot be held (control characters, invalid UTF-8, a ";" in a
// list item).
std::optional<std::string> DesktopEntryText(const DesktopEntry& entry);

// Writes the entry as a new executable file at path; false when a file of that name exists
// (it is left alone) or the entry cannot be written.
bool WriteDesktopEntry(const DesktopEntry& entry, const std::string& path);

// Writes the desktop launcher <folder>/<name>.desktop that starts target with the dropped
// files as arguments. An empty name is derived from the target's file name (without its
// extension). Returns true when a new file was written; false when a file of that name
// exists (it is left alone), writing failed, or the folder or name is empty or the name
// holds a "/". The target is quoted in the launcher so that no character of its path
// (spaces, quotes, "%", "$", backslashes, line breaks) can change the command; paths that
// a launcher cannot hold (other control characters, invalid UTF-8) give false.
bool CreateShortcut(const std::string& target, const std::string& folder, const std::string& name);

// Refreshes the desktop's cache of which applications open which types
// (update-desktop-database, from PATH) for the folder of desktop entries, so that file
// managers offer a new entry in "Open with" at once. Its output is discarded. Returns false
// when the tool is not installed or fails; nothing else depends on it.
bool UpdateDesktopDatabase(const std::string& applicationsFolder);

}  // namespace brenvik
