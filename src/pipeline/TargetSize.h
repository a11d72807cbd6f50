#pragma once

#include <cstdint>

#include "imaging/Bitmap.h"
#include "pipeline/Options.h"

namespace brenvik {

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

// What a picture is resampled to, and the region of it that is resampled as if it were the
// whole picture.
struct Sizing {
    TargetSize size;
    PictureRegion region;
};

// The sizing of a picture of sourceWidth x sourceHeight by the options' mode and
// shrinkOnly, for width and height in pixels, or in percent of the source's sides when
// options.percent is set (the box is then those percentages of the sides):
// - Size: ComputeTargetSize, from the whole picture.
// - Fit: the largest size with the picture's aspect inside width x height, from the whole
//   picture; a 0 side is no limit (both 0: the picture's own size). The side that does not
//   touch the box is derived as ComputeTargetSize derives a side.
// - Fill: width x height, from the largest centred region with their aspect: its long way
//   the picture's side, the other derived as a side is derived, at least 1, and its offset
//   rounded down. With a 0 side, as Size.
// With shrinkOnly, a size larger than the region on either side becomes the region's own
// size. Throws OutOfResourcesError when a side does not fit in 32 bits.
Sizing ComputeSizing(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                     std::int32_t height, const Options& options);

// The limit a target of this size (with pixels) breaks where it is made, if any: a JPEG file
// has sides of at most kMaxJpegSide (65500) pixels, and the resampled picture - every target
// is one, also where it is encoded row by row - must fit the pixel-block ceiling.
enum class TargetLimit { None, JpegSide, PixelBlock };
TargetLimit LimitBroken(TargetSize size, const Options& options);

// Throws the error a target meets at the limit it breaks: "JPEG error #41" for a JPEG file's
// side beyond libjpeg's limit, OutOfResourcesError for the pixel block.
void ThrowForLimit(TargetLimit limit);

}  // namespace brenvik
