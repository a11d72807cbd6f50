#pragma once

// What the picture readers (PictureReader.h) share besides pixel rows: their error texts and
// the size check made before anything of the picture's size is allocated; and what the
// writers (PictureWriter.h) share.

#include <cstdint>
#include <string>

#include "base/Error.h"
#include "imaging/Bitmap.h"

namespace brenvik::picture {

// "Cannot read <kind> file "<path>". <reason>"
Error ReadFailure(const std::string& kind, const std::string& path, const std::string& reason);

// A picture with no pixels, or whose Rgb24 bitmap (or whose decoder's buffer, of
// bytesPerPixel bytes per pixel) would be beyond kMaxPixelBlockBytes, fails here, before
// anything of that size is allocated.
void CheckPictureSize(const std::string& kind, const std::string& path, std::uint64_t width,
                      std::uint64_t height, std::uint64_t bytesPerPixel = 3);

// "Cannot write <kind> file "<path>". <reason>"
Error WriteFailure(const std::string& kind, const std::string& path, const std::string& reason);

// The picture itself when it is Rgb24 (three bytes B, G, R a pixel), otherwise converted, an
// Rgb24 copy of it in converted.
const Bitmap& AsRgb24(const Bitmap& picture, Bitmap& converted);

}  // namespace brenvik::picture
