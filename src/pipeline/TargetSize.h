#pragma once

#include <cstdint>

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

// The limit a target of this size (with pixels) breaks where it is made, if any: a JPEG file
// has sides of at most kMaxJpegSide (65500) pixels, and the resampled picture - every target
// is one, also where it is encoded row by row - must fit the pixel-block ceiling.
enum class TargetLimit { None, JpegSide, PixelBlock };
TargetLimit LimitBroken(TargetSize size, const Options& options);

// Throws the error a target meets at the limit it breaks: "JPEG error #41" for a JPEG file's
// side beyond libjpeg's limit, OutOfResourcesError for the pixel block.
void ThrowForLimit(TargetLimit limit);

}  // namespace brenvik
