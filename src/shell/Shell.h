#pragma once

#include <string>

namespace brenvik {

// Special-folder identifiers the program asks for.
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;  // the user's desktop folder
inline constexpr int CSIDL_APPDATA = 0x001A;           // the user's data folder

// The folder's path without a trailing "/", or "" when it cannot be resolved.
std::string GetSpecialFolderPath(int csidl);

// Writes the desktop launcher <folder>/<name>.desktop that starts target with the dropped
// files as arguments. An empty name is derived from the target's file name. Returns true
// when a new file was written; false when a file of that name exists (it is left alone)
// or writing failed.
bool CreateShortcut(const std::string& target, const std::string& folder, const std::string& name);

}  // namespace brenvik
