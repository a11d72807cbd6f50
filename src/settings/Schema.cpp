#include "settings/Schema.h"

#include <algorithm>
#include <array>
#include <vector>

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

template <std::size_t N>
constexpr bool KindsAgree(const std::array<SchemaEntry, N>& schema) {
    return std::all_of(schema.begin(), schema.end(), [](const SchemaEntry& setting) {
        return setting.field.index() == setting.defaultValue.index();
    });
}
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
                    if (member != nullptr) {
                        options.*member = false;
                    }
                }
            }
        }
    }
    options.*field = value;
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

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
                           if (field == &Options::top) {
                               fallback = defaultTop;
                           } else if (field == &Options::left) {
                               fallback = defaultLeft;
                           }
                           options.*field = key.ReadInteger(name, fallback);
                       },
                       [&](bool Options::*field) {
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
        options.*std::get<bool Options::*>(setting.field) =
            key.ReadBool(appName + setting.suffix, std::get<bool>(setting.defaultValue));
    }
    // The quality slider holds its position within its range.
    options.jpgQuality = std::clamp(options.jpgQuality, kLowestJpegQuality, kHighestJpegQuality);
    // The unit handler run at start-up limits both sizes unless pixels are selected; the
    // sizes used are kept equal to the limited sizes shown.
    if (!options.pixel) {
        options.imageWidth = std::min(options.imageWidth, kHighestPercent);
        options.imageHeight = std::min(options.imageHeight, kHighestPercent);
    }
    return options;
}

bool HasStoredSettings(const std::string& appName) {
    const RegKeyReader key(kSettingsKey);
    for (const auto& schema : {SettingsSchema(), ExtraSettingsSchema()}) {
        for (const SchemaEntry& setting : schema) {
            if (key.Has(appName + setting.suffix)) {
                return true;
            }
        }
    }
    return false;
}

bool WriteOptions(const std::string& appName, const Options& options, WindowPlace place) try {
    const auto isPlace = [](const SchemaEntry& setting) {
        const auto* member = std::get_if<std::int32_t Options::*>(&setting.field);
        return member != nullptr && (*member == &Options::top || *member == &Options::left);
    };
    std::vector<RegValue> values;
    values.reserve(kSchema.size());
    for (const SchemaEntry& setting : kSchema) {
        if (place == WindowPlace::Unknown && isPlace(setting)) {
            continue;
        }
        RegValue value{appName + setting.suffix, std::int32_t{0}};
        std::visit(
            Overloaded{
                [&](std::int32_t Options::*field) { value.data = options.*field; },
                [&](bool Options::*field) { value.data = std::int32_t{options.*field ? 1 : 0}; },
                [&](std::string Options::*field) { value.data = options.*field; },
            },
            setting.field);
        values.push_back(std::move(value));
    }
    return RegWriteValues(kSettingsKey, values);
} catch (...) {
    return false;  // like the single writes, this never raises
}

}  // namespace brenvik
