#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/JpegImage.h"
#include "pipeline/Host.h"
#include "pipeline/JobPlan.h"
#include "pipeline/Options.h"

namespace brenvik {

class BatchFiles;
class Prefetch;

// Everything a job needs besides the options: the ways it asks back, and the JPEG decode
// depth measured at start-up.
struct JobServices {
    Prompt& prompt;
    Clipboard& clipboard;
    WindowStyle& windowStyle;
    JpegPixelFormat jpegPixelFormat = JpegPixelFormat::jf24Bit;
    // Sources decoded ahead by the batch, when it runs a read-ahead.
    Prefetch* prefetch = nullptr;
    // The sources and outputs of the batch the job is part of, when it is part of one.
    BatchFiles* files = nullptr;
    // A file whose output is there already - not empty, and at least as new as the source -
    // is left alone.
    bool skipUpToDate = false;
    // The folder under the chosen folder that the output goes into, made when missing: for a
    // picture found in a folder, that folder's name and the subfolders down to the picture
    // ("Trip/Day1"); "" for a file given directly.
    std::string outputFolder{};
};

enum class JobOutcome { Written, Skipped, UpToDate };

// Resizes one image file and writes the result beside it, into the chosen folder, or onto
// the clipboard. Sets abbruch (never clears it) when the user cancels or the chosen folder
// is missing. Any other failure is thrown as brenvik::Error, with no output written. In a
// batch (services.files) the file is skipped, with a message, when it is an output of the
// batch, or when its output is a source of the batch or another source's output.
JobOutcome ResizeImageFile(const std::string& path, std::int32_t width, std::int32_t height,
                           const Options& options, JobServices& services, bool& abbruch);

}  // namespace brenvik
