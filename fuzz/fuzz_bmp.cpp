// Bitmap file reader: load, then the conversion every resize starts with.
#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"
#include "imaging/Bitmap.h"
#include "imaging/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    try {
        brenvik::Bitmap bitmap;
        bitmap.LoadBmpFile(file.Hold(data, size));
        if (brenvik::fuzz::SmallEnoughToProcess(bitmap.Width(), bitmap.Height())) {
            bitmap.SetPixelFormat(brenvik::PixelFormat::Rgb24);
        }
    } catch (const brenvik::Error&) {
        // Refusing a file with the program's error is the expected outcome.
    }
    return 0;
}
