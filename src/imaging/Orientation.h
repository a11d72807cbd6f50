#pragma once

#include <cstdint>
#include <utility>

#include "imaging/Bitmap.h"

namespace brenvik {

// EXIF orientations: how the stored picture is turned to be seen upright.
//   1 as stored            2 mirrored left to right     3 turned 180 degrees
//   4 mirrored top to bottom   5 transposed (mirrored about the top-left to bottom-right
//   diagonal)   6 turned 90 degrees clockwise   7 transverse (mirrored about the other
//   diagonal)   8 turned 90 degrees counter-clockwise
// Any other value is taken as 1.

// Whether the upright picture's sides are the stored picture's sides exchanged (5 to 8).
bool OrientationSwapsSides(int orientation);

// The width and height of a stored picture's upright picture.
std::pair<std::int32_t, std::int32_t> UprightSides(std::int32_t width, std::int32_t height,
                                                   int orientation);

// The region of a stored picture of width x height that holds the region of its upright
// picture: cutting it out and turning it gives the upright picture's region.
PictureRegion StoredRegion(const PictureRegion& upright, std::int32_t width, std::int32_t height,
                           int orientation);

// The upright picture of a stored Rgb24 picture, one pixel at a time: for a picture decoded
// whole (rows streamed into the resampler are turned there, OrientedStreamResampler.h).
Bitmap Oriented(const Bitmap& stored, int orientation);

}  // namespace brenvik
