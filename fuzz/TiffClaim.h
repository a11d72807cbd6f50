#pragma once

#include <cstdint>
#include <string>

#include <tiffio.h>

#include "MemoryFile.h"

namespace brenvik::fuzz {

// Whether the first image of the TIFF file at path is worth reading: pictures whose Rgb32
// raster the readers would honestly allocate, decode and swap at hundreds of megabytes are
// skipped; everything smaller, everything beyond the ceiling, and files libtiff cannot open
// are read.
inline bool TiffWorthReading(const std::string& path) {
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
    return bytes <= kQuickBytes || BeyondCeiling(bytes);
}

}  // namespace brenvik::fuzz
