#pragma once

#include <cstdint>
#include <vector>

namespace brenvik {

// EXIF editing through libexif. exif is TIFF-structured (ImageMetadata::exif).

// The Orientation tag of IFD0: 1..8, or 1 when it is missing, out of range or the EXIF
// cannot be read.
int ExifOrientation(const std::vector<std::uint8_t>& exif);

// The EXIF to write into an output of width x height: Orientation set to 1 when
// orientationApplied (the output's pixels are upright), the thumbnail (IFD1 and its
// data) removed, PixelXDimension/PixelYDimension - and ImageWidth/ImageLength where present -
// set to the output's size; everything else kept, maker notes byte for byte. Empty when the
// EXIF cannot be read, so that nothing is carried.
std::vector<std::uint8_t> ExifForOutput(const std::vector<std::uint8_t>& exif, std::int32_t width,
                                        std::int32_t height, bool orientationApplied);

}  // namespace brenvik
