// TIFF reader: the first image of the file as an Rgb32 bitmap.
#include <cstddef>
#include <cstdint>

#include <tiffio.h>

#include "MemoryFile.h"
#include "base/Error.h"
#include "imaging/TiffReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brenvik::SilenceTiffMessages();
    return 0;
}

namespace {

// Pictures the reader would honestly allocate, decode and swap at hundreds of megabytes
// are skipped; everything smaller, and everything beyond the ceiling, is read.
bool WorthReading(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return true;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    const std::uint64_t bytes = std::uint64_t{width} * height * 4;
    constexpr std::uint64_t kQuickBytes = std::uint64_t{64} << 20;
    return bytes <= kQuickBytes || brenvik::fuzz::BeyondCeiling(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    const std::string& path = file.Hold(data, size);
    if (!WorthReading(path)) {
        return 0;
    }
    try {
        brenvik::Bitmap bitmap = brenvik::LoadTiffAsBitmap(path);
        if (brenvik::fuzz::SmallEnoughToProcess(bitmap.Width(), bitmap.Height())) {
            bitmap.SetPixelFormat(brenvik::PixelFormat::Rgb24);
        }
    } catch (const brenvik::Error&) {
    }
    return 0;
}
