#pragma once

#include <cstdint>
#include <string>

#include "imaging/Bitmap.h"

namespace brenvik {

// Replaces libtiff's error and warning handlers by silent ones. Called once at start-up,
// before any TIFF file is opened.
void SilenceTiffMessages();

// Reads the first image of a TIFF file as an Rgb32 bitmap through libtiff's RGBA interface.
// Throws "Unable to open file '<path>'" when libtiff cannot open the file or the image has
// no pixels (width or height 0), and "Unable to create TBitmap buffer" when the bitmap
// cannot be had at the image's size. Parts libtiff cannot decode stay white.
Bitmap LoadTiffAsBitmap(const std::string& path);

// Exchanges bytes 0 and 2 of width x height consecutive 4-byte pixels.
void SwapRedBlue(std::int32_t width, std::int32_t height, std::uint8_t* pixels);

}  // namespace brenvik
