#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/JpegImage.h"
#include "pipeline/Host.h"
#include "pipeline/Options.h"
#include "pipeline/TargetSize.h"

namespace brenvik {

class JpegPrefetch;

// Everything a job needs besides the options: the ways it asks back, and the JPEG decode
// depth measured at start-up.
struct JobServices {
    Prompt& prompt;
    Clipboard& clipboard;
    WindowStyle& windowStyle;
    JpegPixelFormat jpegPixelFormat = JpegPixelFormat::jf24Bit;
    // JPEG sources decoded ahead by the batch, when it runs a read-ahead.
    JpegPrefetch* prefetch = nullptr;
    // A file whose output is there already, at least as new as the source, is left alone.
    bool skipUpToDate = false;
};

enum class JobOutcome { Written, Skipped, UpToDate };

// The output file name without its extension: the source path without extension, with
// "_<width>x<height>" appended, moved into the chosen folder when that option is on.
std::string OutputName(const std::string& path, TargetSize size, const Options& options);

// Resizes one image file and writes the result beside it, into the chosen folder, or onto
// the clipboard. Sets abbruch (never clears it) when the user cancels or the chosen folder
// is missing. Any other failure is thrown as brenvik::Error, with no output written.
JobOutcome ResizeImageFile(const std::string& path, std::int32_t width, std::int32_t height,
                           const Options& options, JobServices& services, bool& abbruch);

}  // namespace brenvik
