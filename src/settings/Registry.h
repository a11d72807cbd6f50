#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace brenvik {

// Per-user key file standing in for HKEY_CURRENT_USER\Software\<keyName>:
// ${XDG_CONFIG_HOME:-$HOME/.config}/<keyName>/settings.reg, in the registry export format.
// Reads never fail (a missing or unreadable file, a missing value or a value of another type
// gives the default); writes replace the file atomically under an exclusive lock on
// settings.reg.lock beside it, keep every line they do not change, and return false on
// failure, changing nothing. A file there that is not in the export format is neither read
// nor rewritten. Value names compare case-insensitively (ASCII letters), as in the registry.
// None of these functions raises.
std::string KeyFilePath(const std::string& keyName);

// Why the key file of keyName is ignored when something is at its place that cannot be used
// - reads then give the defaults and writes leave it as it is - as a clause that follows
// "The settings file": "is larger than 16 MiB", "cannot be opened (Permission denied)",
// "does not begin with "Windows Registry Editor Version 5.00"". "" when the file is usable
// or missing. A key file is UTF-8, or UTF-16 after its byte order mark (as regedit exports
// by default), and is written back as it was stored.
std::string KeyFileProblem(const std::string& keyName);

bool RegWriteString(const std::string& keyName, const std::string& valueName,
                    const std::string& text);
bool RegWriteInteger(const std::string& keyName, const std::string& valueName, std::int32_t value);
bool RegWriteBool(const std::string& keyName, const std::string& valueName, bool value);

std::string RegReadString(const std::string& keyName, const std::string& valueName,
                          const std::string& defaultText);
std::int32_t RegReadInteger(const std::string& keyName, const std::string& valueName,
                            std::int32_t defaultValue);
bool RegReadBool(const std::string& keyName, const std::string& valueName, bool defaultValue);

// One value of a batch write: an integer (booleans as 1 or 0) or a string.
struct RegValue {
    std::string name;
    std::variant<std::int32_t, std::string> data;
};

// Writes several values in one locked replacement of the key file, so that they are stored
// together or not at all. Returns false on any failure.
bool RegWriteValues(const std::string& keyName, const std::vector<RegValue>& values);

class KeyFile;

// Reads several values from one reading of the key file, so that they all come from the
// same state of it. The read functions follow the same rules as RegRead*.
class RegKeyReader {
  public:
    explicit RegKeyReader(const std::string& keyName);
    ~RegKeyReader();
    RegKeyReader(const RegKeyReader&) = delete;
    RegKeyReader& operator=(const RegKeyReader&) = delete;

    std::string ReadString(const std::string& valueName, const std::string& defaultText) const;
    std::int32_t ReadInteger(const std::string& valueName, std::int32_t defaultValue) const;
    bool ReadBool(const std::string& valueName, bool defaultValue) const;
    // Whether a value of this name is stored, of whatever type.
    bool Has(const std::string& valueName) const;

  private:
    std::string keyPath_;
    std::unique_ptr<KeyFile> file_;  // null when the key file could not be read
};

}  // namespace brenvik
