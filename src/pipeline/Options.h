#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imaging/FileSizeLimit.h"

namespace brenvik {

// The largest size in percent of the source's side.
inline constexpr std::int32_t kHighestPercent = 100;

// How the two sizes make the target (the sizes are pixels, or percent of the source's sides).
enum class ResizeMode {
    Size,  // width x height as given; a 0 side is derived from the other and the aspect
    Fit,   // the largest size with the source's aspect inside width x height; 0: no limit
    Fill,  // width x height exactly, from the largest centred region with their aspect
};

// What an output file is.
enum class OutputFormat { Jpeg, Bmp, Png, Webp, Avif };

// Today's output names: the source's name with the size appended.
inline constexpr const char* kDefaultNamePattern = "{name}_{width}x{height}";

// The whole option state of the program: what the main window's controls show, what the
// settings store keeps (one field per stored value, in the stored order) and what the
// resize job reads. Radio groups are kept as separate flags because stored settings may
// leave a group with none selected.
struct Options {
    std::int32_t top = 0;            // window's top edge
    std::int32_t left = 0;           // window's left edge
    bool ratio = false;              // "Keep aspect ratio"
    std::int32_t imageWidth = 800;   // 0: derive the width from the height
    std::int32_t imageHeight = 600;  // 0: derive the height from the width
    bool sameAsSource = true;        // output place group
    bool targetFolder = false;
    bool clipboard = false;
    std::string targetDir;
    std::int32_t jpgQuality = 80;  // kLowestQuality..kHighestQuality (FileSizeLimit.h)
    bool stayOnTop = false;
    bool outputJpg = true;  // output format group
    bool outputBmp = false;
    bool pixel = true;  // size unit group
    bool percent = false;
    // Stored values the main window has no controls for; its "More options" dialog sets them.
    bool autoRotate = true;     // turn pictures upright by their EXIF orientation
    bool keepMetadata = false;  // carry EXIF and XMP into the outputs
    bool keepDate = false;      // give each output its source's modification time
    ResizeMode resizeMode = ResizeMode::Size;
    bool shrinkOnly = false;        // a picture the size would enlarge keeps its own size
    std::uint64_t maxFileSize = 0;  // bytes an output file may have; 0: no limit
    // PNG, WebP or AVIF in place of what the JPG and BMP buttons choose; nothing: they choose.
    std::optional<OutputFormat> format;
    std::string namePattern = kDefaultNamePattern;  // a valid one (NamePattern.h)
};

// The format of the files written: the chosen PNG, WebP or AVIF, else JPEG when the JPG
// button is selected and BMP otherwise (the BMP button, or none of the two).
OutputFormat OutputFormatOf(const Options& options);

// Whether the format's quality is set (JPEG, WebP, AVIF) or it has none (BMP, PNG).
bool HasQuality(OutputFormat format);

// Each format's extension, in lower case ("jpg", "bmp", "png", "webp", "avif"), which is
// also its name for --format and the key file; and the format of such a name (any case).
std::string ExtensionFor(OutputFormat format);
std::optional<OutputFormat> FormatNamed(const std::string& name);

// The resize modes' names in the key file and on the command line: "size", "fit", "fill".
std::string ResizeModeName(ResizeMode mode);
std::optional<ResizeMode> ResizeModeNamed(const std::string& name);

// A file-size limit as its shortest text: "200K", "2M", or a plain number of bytes; the text
// ParseFileSizeLimit (FileSizeLimit.h) reads back as the same limit. "" for none.
std::string FileSizeLimitText(std::uint64_t bytes);

}  // namespace brenvik
