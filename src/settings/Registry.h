#pragma once

#include <cstdint>
#include <string>

namespace brenvik {

// Per-user key file standing in for HKEY_CURRENT_USER\Software\<keyName>:
// ${XDG_CONFIG_HOME:-$HOME/.config}/<keyName>/settings.reg, in the registry export format.
// Reads never fail (a missing file, value or a value of another type gives the default);
// writes replace the file atomically under an exclusive lock and return false on failure.
std::string KeyFilePath(const std::string& keyName);

bool RegWriteString(const std::string& keyName, const std::string& valueName,
                    const std::string& text);
bool RegWriteInteger(const std::string& keyName, const std::string& valueName, std::int32_t value);
bool RegWriteBool(const std::string& keyName, const std::string& valueName, bool value);

std::string RegReadString(const std::string& keyName, const std::string& valueName,
                          const std::string& defaultText);
std::int32_t RegReadInteger(const std::string& keyName, const std::string& valueName,
                            std::int32_t defaultValue);
bool RegReadBool(const std::string& keyName, const std::string& valueName, bool defaultValue);

}  // namespace brenvik
