#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brenvik::test {

// A fresh folder under the system's temporary folder, removed with everything in it (after
// giving back any permission a test took away).
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // The names of the entries in the folder, sorted.
    std::vector<std::string> Names() const;

  private:
    std::filesystem::path path_;
};

// Sets or clears an environment variable for one scope, restoring the old value after.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value);  // nullptr clears it
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    bool hadValue_ = false;
    std::string oldValue_;
};

}  // namespace brenvik::test
