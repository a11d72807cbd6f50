#pragma once

#include <string>

namespace brenvik {

// The value of an environment variable that holds an absolute path, or "" when it is unset
// or relative (the XDG base directory rules ignore relative values).
std::string AbsolutePathVariable(const char* name);

// path without trailing "/" characters ("/" stays "/").
std::string WithoutTrailingSlash(std::string path);

// An XDG base folder: the variable's absolute path, else $HOME followed by underHome; ""
// without either.
std::string XdgFolder(const char* variable, const char* underHome);

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config; "" without either.
std::string GetConfigHomePath();

}  // namespace brenvik
