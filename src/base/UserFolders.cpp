/*
 * Works out per-user folders from environment variables alone, without checking that they exist.
 * An empty string means no usable folder throughout, and GetConfigHomePath turns an exception into
 * that same answer.
 */
#include "base/UserFolders.h"

#include <cstdlib>

namespace brenvik {

std::string AbsolutePathVariable(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] == '/') ? std::string(value) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string XdgFolder(const char* variable, const char* underHome) {
    if (std::string folder = AbsolutePathVariable(variable); !folder.empty()) {
        return WithoutTrailingSlash(folder);
    }
    const std::string home = AbsolutePathVariable("HOME");
    // With HOME as "/home/u/" and "/.config" this gives "/home/u/.config".
    return home.empty() ? std::string() : WithoutTrailingSlash(home) + underHome;
}

std::string GetConfigHomePath() {
    try {
        return XdgFolder("XDG_CONFIG_HOME", "/.config");
    } catch (...) {
        return std::string();
    }
}

}  // namespace brenvik
