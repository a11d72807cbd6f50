#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pipeline/Options.h"

namespace brenvik {

// Key name under which every copy of the program keeps its values; each value name is the
// program's AppName followed by a suffix such as "-Width".
inline constexpr const char* kSettingsKey = "Brenvik";

// One stored value: the suffix of its name, the Options member it fills and its default.
// The member's type is the value's kind: integer (REG_DWORD), boolean (REG_DWORD 1 or 0) or
// string (REG_SZ); the default has the same type.
struct SchemaEntry {
    const char* suffix;
    std::variant<std::int32_t Options::*, bool Options::*, std::string Options::*> field;
    std::variant<std::int32_t, bool, const char*> defaultValue;
};

// Three values the key file may hold besides those fifteen, which the main window shows only
// in its "More options" dialog: "-AutoRotate" (default 1), "-KeepMetadata" (0), "-KeepDate"
// (0). ReadOptions reads them; WriteOptions writes them only where they changed.
std::span<const SchemaEntry> ExtraSettingsSchema();

// The other values of the "More options" dialog, each read with the rest and given its
// default when it is missing, of another type or not one of its values:
//   "-ResizeMode"   string "size", "fit" or "fill" (any case)     default "size"
//   "-ShrinkOnly"   boolean                                        default 0
//   "-MaxFileSize"  string, a limit as --max-size takes it ("200K") default "" (none)
//   "-Format"       string "png", "webp" or "avif" (any case), in place of the JPG and BMP
//                   buttons' choice                                default "" (theirs)
//   "-NamePattern"  string, a pattern as --name takes it           default
//                   "{name}_{width}x{height}"
// Their suffixes, in the order they are written.
std::vector<std::string> ChoiceSettingSuffixes();

// The fifteen values in the order start-up reads them and closing writes them. The "-Top"
// and "-Left" defaults listed here are placeholders: ReadOptions takes them from its caller.
std::span<const SchemaEntry> SettingsSchema();

// Reads the fifteen stored values (and the extra ones) in start-up order into an Options, applying
// the radio-group rule (a stored true selects its button and clears the others of its group; the
// last true wins; all false leaves none selected), holding the quality within 25..100 and limiting
// sizes above 100 to 100 when the pixel unit is not selected (as the unit handler does at start-up,
// so that the sizes used equal the sizes shown). All values come from one reading of the key file.
// The window position defaults are passed in because they depend on the screen.
Options ReadOptions(const std::string& appName, std::int32_t defaultTop, std::int32_t defaultLeft);

// Whether any value of appName - of the fifteen or the extra ones - is stored.
bool HasStoredSettings(const std::string& appName);

// Whether the window's place ("-Top" and "-Left") is known when the values are written. A
// window whose place cannot be read (on Wayland the compositor places every window and
// reports none's place) leaves the stored place as it is.
enum class WindowPlace { Known, Unknown };

// Writes the fifteen values in schema order, together in one replacement of the key file;
// with an unknown place, the thirteen others. Returns false when they could not be written
// (callers may ignore it).
bool WriteOptions(const std::string& appName, const Options& options,
                  WindowPlace place = WindowPlace::Known);

// The same, and with them the values of the "More options" dialog (the extra and the choice
// values) whose stored form differs between options and asRead - what the user changed since
// they were read - so that a value the user did not change is left as the key file holds it,
// missing or even unreadable.
bool WriteOptions(const std::string& appName, const Options& options, const Options& asRead,
                  WindowPlace place = WindowPlace::Known);

// Writes every value but "-Top" and "-Left" (the window's place is chosen when it first opens),
// together: the settings of a new program name (--new-resizer). Returns false on failure.
bool WritePresetOptions(const std::string& appName, const Options& options);

}  // namespace brenvik
