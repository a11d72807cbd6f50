/*
 * Turns output formats and resize modes into their short names and back, and settles which format
 * the options choose. Both directions search the same two tables, so a name written for a value
 * reads back as that value. Nothing here keeps state, and a name that matches no entry gives
 * nothing rather than an error.
 */
#include "pipeline/Options.h"

#include <array>
#include <utility>

namespace brenvik {

namespace {

constexpr std::array<std::pair<OutputFormat, const char*>, 5> kFormatNames{{
    {OutputFormat::Jpeg, "jpg"},
    {OutputFormat::Bmp, "bmp"},
    {OutputFormat::Png, "png"},
    {OutputFormat::Webp, "webp"},
    {OutputFormat::Avif, "avif"},
}};

constexpr std::array<std::pair<ResizeMode, const char*>, 3> kModeNames{{
    {ResizeMode::Size, "size"},
    {ResizeMode::Fit, "fit"},
    {ResizeMode::Fill, "fill"},
}};

// Folds only ASCII A to Z, whatever the locale; other bytes pass unchanged.
std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The table entries must be in lower case, since only the asked name is folded: "PNG" becomes
// "png" and then matches.
template <typename Value, std::size_t N>
std::optional<Value> Named(const std::array<std::pair<Value, const char*>, N>& names,
                           const std::string& name) {
    const std::string lower = LowerCase(name);
    for (const auto& [value, text] : names) {
        if (lower == text) {
            return value;
        }
    }
    return std::nullopt;
}

template <typename Value, std::size_t N>
std::string NameOf(const std::array<std::pair<Value, const char*>, N>& names, Value value) {
    for (const auto& [named, text] : names) {
        if (named == value) {
            return text;
        }
    }
    return {};
}

}  // namespace

OutputFormat OutputFormatOf(const Options& options) {
    if (options.format) {
        return *options.format;
    }
    return options.outputJpg ? OutputFormat::Jpeg : OutputFormat::Bmp;
}

bool HasQuality(OutputFormat format) {
    return format == OutputFormat::Jpeg || format == OutputFormat::Webp ||
           format == OutputFormat::Avif;
}

std::string ExtensionFor(OutputFormat format) {
    return NameOf(kFormatNames, format);
}

std::optional<OutputFormat> FormatNamed(const std::string& name) {
    return Named(kFormatNames, name);
}

std::string ResizeModeName(ResizeMode mode) {
    return NameOf(kModeNames, mode);
}

std::optional<ResizeMode> ResizeModeNamed(const std::string& name) {
    return Named(kModeNames, name);
}

std::string FileSizeLimitText(std::uint64_t bytes) {
    if (bytes == 0) {
        return {};
    }
    // Units are decimal, and millions are tested first because they are multiples of a thousand
    // too: 2000000 gives "2M", 1500000 gives "1500K" and 1024 stays "1024".
    if (bytes % 1'000'000 == 0) {
        return std::to_string(bytes / 1'000'000) + "M";
    }
    if (bytes % 1'000 == 0) {
        return std::to_string(bytes / 1'000) + "K";
    }
    return std::to_string(bytes);
}

}  // namespace brenvik
