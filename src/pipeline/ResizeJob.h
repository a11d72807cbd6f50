#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/JpegImage.h"
#include "pipeline/Host.h"
#include "pipeline/Options.h"

namespace brenvik {

class JpegPrefetch;

// Everything a job needs besides the options: the ways it asks back, and the JPEG decode
// depth measured at start-up.
struct JobServices {
    Prompt& prompt;
    Clipboard& clipboard;
    WindowStyle& windowStyle;
    JpegPixelFormat jpegPixelFormat = JpegPixelFormat::jf24Bit;
    // JPEG sources decoded ahead by a command-line batch, when it runs one.
    JpegPrefetch* prefetch = nullptr;
};

enum class JobOutcome { Written, Skipped };

// The reader a source is read with, chosen by its file name's extension, ignoring case:
// jpg, jpeg and jpe are JPEG; bmp and dib are BMP; tif and tiff are TIFF.
enum class SourceReader { Jpeg, Bmp, Tiff, Unsupported };
SourceReader ReaderForPath(const std::string& path);

struct TargetSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const TargetSize&, const TargetSize&) = default;
};

// The size a source is resampled to. width and height are pixels, or percent of the source
// side when percent is set; 0 derives that side from the other one and the source's aspect.
// A side derived from a source side of 0 is 0. Throws OutOfResourcesError when a side does
// not fit in 32 bits.
TargetSize ComputeTargetSize(std::int32_t sourceWidth, std::int32_t sourceHeight,
                             std::int32_t width, std::int32_t height, bool percent);

// The output file name without its extension: the source path without extension, with
// "_<width>x<height>" appended, moved into the chosen folder when that option is on.
std::string OutputName(const std::string& path, TargetSize size, const Options& options);

// Resizes one image file and writes the result beside it, into the chosen folder, or onto
// the clipboard. Sets abbruch (never clears it) when the user cancels or the chosen folder
// is missing. Any other failure is thrown as brenvik::Error, with no output written.
JobOutcome ResizeImageFile(const std::string& path, std::int32_t width, std::int32_t height,
                           const Options& options, JobServices& services, bool& abbruch);

}  // namespace brenvik
