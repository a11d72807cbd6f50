/*
 * Moves an Options between memory and the key file. Constant tables tie value-name suffixes to
 * Options members or to pairs of functions, and the functions below walk these tables, putting the
 * caller's appName before the suffix. ReadOptions takes its values from a single RegKeyReader and
 * then corrects the result; the writers gather a list of RegValue and pass it on in one
 * RegWriteValues call. The order of the main table matters, because a radio button read later
 * overrides an earlier one of its group.
 */
#include "settings/Schema.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/Error.h"
#include "imaging/FileSizeLimit.h"
#include "pipeline/NamePattern.h"
#include "settings/Registry.h"

namespace brenvik {

namespace {

constexpr std::array<SchemaEntry, 15> kSchema{{
    {"-Top", &Options::top, std::int32_t{0}},
    {"-Left", &Options::left, std::int32_t{0}},
    {"-Ratio", &Options::ratio, false},
    {"-Width", &Options::imageWidth, std::int32_t{800}},
    {"-Height", &Options::imageHeight, std::int32_t{600}},
    {"-SameAsSource", &Options::sameAsSource, true},
    {"-TargetFolder", &Options::targetFolder, false},
    {"-Clipboard", &Options::clipboard, false},
    {"-TargetDir", &Options::targetDir, ""},
    {"-JPGQuality", &Options::jpgQuality, std::int32_t{80}},
    {"-StayOnTop", &Options::stayOnTop, false},
    {"-OutputJPG", &Options::outputJpg, true},
    {"-OutputBMP", &Options::outputBmp, false},
    {"-Pixel", &Options::pixel, true},
    {"-Percent", &Options::percent, false},
}};

// Values the window has no controls for: read with the others, written only by
// --new-resizer, so the window's close writes the fifteen values it shows.
constexpr std::array<SchemaEntry, 3> kExtraSchema{{
    {"-AutoRotate", &Options::autoRotate, true},
    {"-KeepMetadata", &Options::keepMetadata, false},
    {"-KeepDate", &Options::keepDate, false},
}};

// The data a value is stored with.
using StoredData = std::variant<std::int32_t, std::string>;

// A value stored in a form of its own: how options give its data, and how its data, read from
// the key file, sets it in options (leaving the default when it names none of its values).
struct ChoiceEntry {
    const char* suffix;
    StoredData (*stored)(const Options& options);
    // The name passed in is the whole value name, appName included. The function has to cope with
    // a missing value itself, since the table holds no default for it.
    void (*read)(const RegKeyReader& key, const std::string& name, Options& options);
};

// A missing value, a value of another type and a stored empty string all come back as "", so the
// readers below cannot tell them apart.
std::string ReadText(const RegKeyReader& key, const std::string& name) {
    return key.ReadString(name, "");
}

// The size must match the number of entries: a surplus element would hold null function pointers,
// which MoreValues and ReadOptions call without a check. The lambdas capture nothing, which is
// what lets them convert to plain function pointers in a constant table.
constexpr std::array<ChoiceEntry, 5> kChoiceSchema{{
    {"-ResizeMode",
     [](const Options& options) -> StoredData { return ResizeModeName(options.resizeMode); },
     [](const RegKeyReader& key, const std::string& name, Options& options) {
         options.resizeMode = ResizeModeNamed(ReadText(key, name)).value_or(ResizeMode::Size);
     }},
    {"-ShrinkOnly",
     [](const Options& options) -> StoredData { return std::int32_t{options.shrinkOnly}; },
     [](const RegKeyReader& key, const std::string& name, Options& options) {
         options.shrinkOnly = key.ReadBool(name, false);
     }},
    {"-MaxFileSize",
     [](const Options& options) -> StoredData { return FileSizeLimitText(options.maxFileSize); },
     [](const RegKeyReader& key, const std::string& name, Options& options) {
         const std::string text = ReadText(key, name);
         // Empty text means no limit and skips the parser. Text the parser refuses raises Error,
         // which is caught here so that one bad value does not stop the reading of the others; the
         // limit is then 0 as well.
         try {
             options.maxFileSize = text.empty() ? 0 : ParseFileSizeLimit(text);
         } catch (const Error&) {
             options.maxFileSize = 0;
         }
     }},
    {"-Format",
     [](const Options& options) -> StoredData {
         return options.format ? ExtensionFor(*options.format) : std::string();
     },
     [](const RegKeyReader& key, const std::string& name, Options& options) {
         // JPEG and BMP are the buttons' choice, stored in their own values.
         const std::optional<OutputFormat> format = FormatNamed(ReadText(key, name));
         // Cleared first, so that an unknown name, like the two names turned away below, ends as
         // no format of its own.
         options.format.reset();
         if (format && *format != OutputFormat::Jpeg && *format != OutputFormat::Bmp) {
             options.format = format;
         }
     }},
    {"-NamePattern", [](const Options& options) -> StoredData { return options.namePattern; },
     [](const RegKeyReader& key, const std::string& name, Options& options) {
         const std::string pattern = key.ReadString(name, kDefaultNamePattern);
         // The default pattern serves twice: above for a value that is missing, and here for a
         // stored one in which NamePatternProblem finds something to report.
         options.namePattern = NamePatternProblem(pattern).empty() ? pattern : kDefaultNamePattern;
     }},
}};

// Declared ahead of its definition because MoreValues uses it.
StoredData StoredDataOf(const SchemaEntry& setting, const Options& options);

// The value of every "More options" entry (the extra and the choice ones) as options store it.
std::vector<RegValue> MoreValues(const std::string& appName, const Options& options) {
    // The order, extra entries before choice entries, does not depend on the options. WriteOptions
    // relies on this when it compares two of these lists index by index.
    std::vector<RegValue> values;
    for (const SchemaEntry& setting : kExtraSchema) {
        values.push_back({appName + setting.suffix, StoredDataOf(setting, options)});
    }
    for (const ChoiceEntry& setting : kChoiceSchema) {
        values.push_back({appName + setting.suffix, setting.stored(options)});
    }
    return values;
}

template <std::size_t N>
constexpr bool KindsAgree(const std::array<SchemaEntry, N>& schema) {
    // Both variants list their kinds in the same order (integer, boolean, string), so equal
    // indexes mean matching types: {"-Ratio", &Options::ratio, false} gives 1 and 1.
    return std::all_of(schema.begin(), schema.end(), [](const SchemaEntry& setting) {
        return setting.field.index() == setting.defaultValue.index();
    });
}
// Checked at compile time because ReadOptions picks the default with std::get by the member's
// type; a mismatch would raise std::bad_variant_access there.
static_assert(KindsAgree(kSchema) && KindsAgree(kExtraSchema),
              "every default must have the type of its member");

// Radio buttons whose selection clears the other buttons of the same group.
constexpr std::array<std::array<bool Options::*, 3>, 3> kRadioGroups{{
    {&Options::sameAsSource, &Options::targetFolder, &Options::clipboard},
    {&Options::outputJpg, &Options::outputBmp, nullptr},
    {&Options::pixel, &Options::percent, nullptr},
}};

// A stored true selects its button and clears the others of its group; a stored false
// clears only its own button.
void SetRadioOrCheck(Options& options, bool Options::*field, bool value) {
    if (value) {
        for (const auto& group : kRadioGroups) {
            if (std::find(group.begin(), group.end(), field) != group.end()) {
                for (bool Options::*member : group) {
                    // Groups of two are padded with a null member pointer, which must not be
                    // applied to an object.
                    if (member != nullptr) {
                        options.*member = false;
                    }
                }
            }
        }
    }
    // Set last, because the loop above clears the chosen button together with the rest of its
    // group. A member in no group, such as stayOnTop, is simply set.
    options.*field = value;
}

// Joins several lambdas into one callable for std::visit, which picks the one whose parameter fits
// the member pointer held. A kind without a lambda does not compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

StoredData StoredDataOf(const SchemaEntry& setting, const Options& options) {
    // The lambdas spell out StoredData as their result because std::visit requires the same return
    // type from all of them.
    return std::visit(
        Overloaded{
            [&](std::int32_t Options::*field) -> StoredData { return options.*field; },
            [&](bool Options::*field) -> StoredData {
                return std::int32_t{options.*field ? 1 : 0};
            },
            [&](std::string Options::*field) -> StoredData { return options.*field; },
        },
        setting.field);
}

// The fifteen values as options store them; with an unknown place, all but "-Top" and "-Left".
std::vector<RegValue> SchemaValues(const std::string& appName, const Options& options,
                                   WindowPlace place) {
    // Recognises the two entries by their member, not their suffix. For boolean and string members
    // get_if gives null, so they count as no place.
    const auto isPlace = [](const SchemaEntry& setting) {
        const auto* member = std::get_if<std::int32_t Options::*>(&setting.field);
        return member != nullptr && (*member == &Options::top || *member == &Options::left);
    };
    std::vector<RegValue> values;
    values.reserve(kSchema.size());
    for (const SchemaEntry& setting : kSchema) {
        if (place == WindowPlace::Known || !isPlace(setting)) {
            values.push_back({appName + setting.suffix, StoredDataOf(setting, options)});
        }
    }
    return values;
}

}  // namespace

std::vector<std::string> ChoiceSettingSuffixes() {
    std::vector<std::string> suffixes;
    for (const ChoiceEntry& setting : kChoiceSchema) {
        suffixes.emplace_back(setting.suffix);
    }
    return suffixes;
}

// The span points into a constant with static storage, so it stays valid for the whole run.
std::span<const SchemaEntry> SettingsSchema() {
    return kSchema;
}

std::span<const SchemaEntry> ExtraSettingsSchema() {
    return kExtraSchema;
}

Options ReadOptions(const std::string& appName, std::int32_t defaultTop, std::int32_t defaultLeft) {
    Options options;
    const RegKeyReader key(kSettingsKey);
    for (const SchemaEntry& setting : kSchema) {
        const std::string name = appName + setting.suffix;
        std::visit(Overloaded{
                       [&](std::int32_t Options::*field) {
                           std::int32_t fallback = std::get<std::int32_t>(setting.defaultValue);
                           // For these two the caller's value replaces the 0 in the table, and it
                           // is used only when the key file gives no integer. "-Width" with
                           // nothing stored takes 800 from the table.
                           if (field == &Options::top) {
                               fallback = defaultTop;
                           } else if (field == &Options::left) {
                               fallback = defaultLeft;
                           }
                           options.*field = key.ReadInteger(name, fallback);
                       },
                       [&](bool Options::*field) {
                           // Defaults follow the radio rule too. With only "-Clipboard" stored, as
                           // 1, "-SameAsSource" is first set by its default true, "-TargetFolder"
                           // clears only itself, and "-Clipboard" then clears "-SameAsSource" and
                           // stays as the one selected.
                           SetRadioOrCheck(
                               options, field,
                               key.ReadBool(name, std::get<bool>(setting.defaultValue)));
                       },
                       [&](std::string Options::*field) {
                           options.*field =
                               key.ReadString(name, std::get<const char*>(setting.defaultValue));
                       },
                   },
                   setting.field);
    }
    for (const SchemaEntry& setting : kExtraSchema) {
        // Entries of kExtraSchema must be booleans, or std::get raises here; KindsAgree only
        // compares a member with its default. None belongs to a radio group, so they are assigned
        // directly.
        options.*std::get<bool Options::*>(setting.field) =
            key.ReadBool(appName + setting.suffix, std::get<bool>(setting.defaultValue));
    }
    for (const ChoiceEntry& setting : kChoiceSchema) {
        setting.read(key, appName + setting.suffix, options);
    }
    // The quality slider holds its position within its range.
    options.jpgQuality = std::clamp(options.jpgQuality, kLowestQuality, kHighestQuality);
    // The unit handler run at start-up limits both sizes unless pixels are selected; the
    // sizes used are kept equal to the limited sizes shown.
    if (!options.pixel) {
        // Needs the final state of pixel, so it runs after the schema loop. With "-Percent" stored
        // as 1 and no sizes stored, the defaults 800 and 600 both become 100. The test is on
        // pixel, so the limit also applies when neither unit is selected.
        options.imageWidth = std::min(options.imageWidth, kHighestPercent);
        options.imageHeight = std::min(options.imageHeight, kHighestPercent);
    }
    return options;
}

bool HasStoredSettings(const std::string& appName) {
    const RegKeyReader key(kSettingsKey);
    for (const auto& schema : {SettingsSchema(), ExtraSettingsSchema()}) {
        for (const SchemaEntry& setting : schema) {
            // Has ignores the type, so a value that ReadOptions would replace by its default still
            // counts as stored.
            if (key.Has(appName + setting.suffix)) {
                return true;
            }
        }
    }
    for (const ChoiceEntry& setting : kChoiceSchema) {
        if (key.Has(appName + setting.suffix)) {
            return true;
        }
    }
    return false;
}

// The try block spans the whole function, so a failed allocation while the list is built also ends
// as false.
bool WriteOptions(const std::string& appName, const Options& options, WindowPlace place) try {
    return RegWriteValues(kSettingsKey, SchemaValues(appName, options, place));
} catch (...) {
    return false;  // like the single writes, this never raises
}

bool WriteOptions(const std::string& appName, const Options& options, const Options& asRead,
                  WindowPlace place) try {
    std::vector<RegValue> values = SchemaValues(appName, options, place);
    // Both lists come from the same function with the same appName, so index i names the same
    // value in each.
    const std::vector<RegValue> before = MoreValues(appName, asRead);
    std::vector<RegValue> now = MoreValues(appName, options);
    for (std::size_t i = 0; i < now.size(); ++i) {
        // Compares the stored forms: keepDate going from false to true gives 0 against 1 and is
        // written as 1. Going back to a default is a change as well and writes that default; the
        // value is not removed.
        if (now[i].data != before[i].data) {
            values.push_back(std::move(now[i]));
        }
    }
    return RegWriteValues(kSettingsKey, values);
} catch (...) {
    return false;
}

bool WritePresetOptions(const std::string& appName, const Options& options) try {
    // Without a stored place, ReadOptions later falls back to the position its caller passes in.
    std::vector<RegValue> values = SchemaValues(appName, options, WindowPlace::Unknown);
    // Nothing is compared here, so all values go in: 13 from the main table, 3 extra and 5 choice
    // ones, 21 together.
    for (RegValue& value : MoreValues(appName, options)) {
        values.push_back(std::move(value));
    }
    return RegWriteValues(kSettingsKey, values);
} catch (...) {
    return false;
}

}  // namespace brenvik
