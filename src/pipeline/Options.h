#pragma once

#include <cstdint>
#include <string>

namespace brenvik {

// The JPEG qualities a user may choose: the window's slider, the stored value (held within
// them as it is read) and --quality.
inline constexpr std::int32_t kLowestJpegQuality = 25;
inline constexpr std::int32_t kHighestJpegQuality = 100;
// The largest size in percent of the source's side.
inline constexpr std::int32_t kHighestPercent = 100;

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
    std::int32_t jpgQuality = 80;  // kLowestJpegQuality..kHighestJpegQuality
    bool stayOnTop = false;
    bool outputJpg = true;  // output format group
    bool outputBmp = false;
    bool pixel = true;  // size unit group
    bool percent = false;
    // Stored values the window has no controls for, set in the key file or on the command line.
    bool autoRotate = true;     // turn pictures upright by their EXIF orientation
    bool keepMetadata = false;  // carry EXIF and XMP into JPEG outputs
    bool keepDate = false;      // give each output its source's modification time
};

}  // namespace brenvik
