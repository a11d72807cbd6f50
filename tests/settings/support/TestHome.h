#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik::test {

// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME at a fresh temporary folder for the life
// of the object, so that no test reads or writes the real user's files, and puts them back
// afterwards.
class TestHome {
  public:
    TestHome() : root_(folder_.Path()) {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        std::filesystem::create_directories(Home());
        Set("HOME", Home());
        Set("XDG_CONFIG_HOME", root_ + "/config");
        Set("XDG_DATA_HOME", root_ + "/data");
    }
    ~TestHome() {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            Set(kVariables[i], saved_[i]);
        }
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::string& Root() const { return root_; }
    std::string Home() const { return root_ + "/home"; }

    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

  private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    TempFolder folder_;
    std::string root_;
    std::vector<std::optional<std::string>> saved_;
};

// Permission tests mean nothing to a user who may read and write everything.
inline bool RunningAsRoot() {
    return ::geteuid() == 0;
}

}  // namespace brenvik::test
