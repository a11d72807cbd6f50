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

// Whether a target of this size (with pixels) can be made for these options: a JPEG file
// has sides of at most 65500 pixels, and the resampled picture - every target is one, also
// where it is encoded row by row - must fit the pixel-block ceiling.
bool TargetFits(TargetSize size, const Options& options);

// Throws the error a target that does not fit meets where it is made: "JPEG error #41" for
// a JPEG file's side beyond libjpeg's limit, else OutOfResourcesError.
void CheckTargetFits(TargetSize size, const Options& options);

}  // namespace brenvik
