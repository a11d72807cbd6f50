#pragma once

#include <string>

namespace brenvik {

// Special-folder identifiers the program asks for.
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;  // the user's desktop folder
inline constexpr int CSIDL_APPDATA = 0x001A;           // the user's data folder

// The folder's path without a trailing "/", or "" when it cannot be resolved.
// CSIDL_DESKTOPDIRECTORY is XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else
// $HOME/Desktop; CSIDL_APPDATA is $XDG_DATA_HOME, else $HOME/.local/share. Relative XDG
// values are ignored, as the XDG base directory rules ask.
std::string GetSpecialFolderPath(int csidl);

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config; "" without either.
std::string GetConfigHomePath();

// Writes the desktop launcher <folder>/<name>.desktop that starts target with the dropped
// files as arguments. An empty name is derived from the target's file name (without its
// extension). Returns true when a new file was written; false when a file of that name
// exists (it is left alone), writing failed, or the folder or name is empty or the name
// holds a "/". The target is quoted in the launcher so that no character of its path
// (spaces, quotes, "%", "$", backslashes, line breaks) can change the command; paths that
// a launcher cannot hold (other control characters, invalid UTF-8) give false.
bool CreateShortcut(const std::string& target, const std::string& folder, const std::string& name);

}  // namespace brenvik
