#pragma once

#include <cstdint>
#include <string>

#include "pipeline/Options.h"

namespace brenvik {

// Key name under which every copy of the program keeps its values; each value name is the
// program's AppName followed by a suffix such as "-Width".
inline constexpr const char* kSettingsKey = "Brenvik";

// Reads the fifteen stored values in start-up order into an Options, applying the
// radio-group rule (a stored true selects its button and clears the others of its group;
// the last true wins; all false leaves none selected), holding the quality within 25..100
// and limiting percent sizes to 100. The window position defaults are passed in because
// they depend on the screen.
Options ReadOptions(const std::string& appName, std::int32_t defaultTop, std::int32_t defaultLeft);

// Writes the fifteen values in schema order. Failures are ignored, value by value.
void WriteOptions(const std::string& appName, const Options& options);

}  // namespace brenvik
