/*
 * Gives a test its own folder and its own environment values, set up in a constructor and undone
 * in the destructor.
 */
#include "support/TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace brenvik::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "brenvik-test-XXXXXX").string();
    // mkdtemp replaces the six X in pattern itself, so path_ is taken from it only after success.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    ::chmod(path_.c_str(), 0700);
    for (const auto& entry : fs::recursive_directory_iterator(path_, error)) {
        // chmod follows symbolic links, so a link to a folder is left out; otherwise its target
        // would change.
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            ::chmod(entry.path().c_str(), 0700);
        }
    }
    fs::remove_all(path_, error);
}

std::vector<std::string> TempFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The text is copied before setenv, which may invalidate getenv's pointer; hadValue_ tells an
    // unset variable from an empty one.
    if (const char* old = ::getenv(name)) {
        hadValue_ = true;
        oldValue_ = old;
    }
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (hadValue_) {
        ::setenv(name_.c_str(), oldValue_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace brenvik::test
