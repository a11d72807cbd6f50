#pragma once

#include <cstdint>
#include <vector>

#include "resample/Kernel.h"

namespace brenvik {

// One source sample of one target pixel.
struct TContributor {
    std::int32_t Weight = 0;  // kernel value in units of 1/256; never 0 in a built list
    std::int32_t Pixel = 0;   // index of the source sample in the line, 0..length - 1
};

using TContributors = std::vector<TContributor>;

// The contributors of one target pixel, in the order the source indices were visited
// (ascending before reflection). A source index may occur more than once.
struct TContributorEntry {
    std::int32_t N = 0;          // number of valid contributors: the first N of Contributors
    TContributors Contributors;  // capacity reserved for the widest possible support
};

// One entry per target pixel of the axis being filtered.
using TContributorList = std::vector<TContributorEntry>;

// The scale of one axis as a single: target / source when either length is 1, otherwise
// (target - 1) / (source - 1), which puts the first and last target pixels exactly on the
// first and last source pixels. Both lengths must be at least 1.
float AxisScale(std::int32_t sourceLength, std::int32_t targetLength);

// Brings a source index into 0..length - 1 by mirroring: about pixel 0 at the left edge
// (-1 -> 1, pixel 0 is not repeated) and about the boundary after the last pixel at the
// right edge (length -> length - 1, the last pixel is used twice). length must be >= 1.
std::int32_t Reflect(std::int64_t index, std::int32_t length);

// The contributors of every target pixel of an axis: sourceLength pixels filtered to
// targetLength pixels at the given scale with the kernel cut off at radius (in target
// pixels for a reduction, in source pixels otherwise). Throws OutOfResourcesError when the
// list would be unreasonably large.
TContributorList BuildContributors(std::int32_t sourceLength, std::int32_t targetLength,
                                   float scale, KernelFunction kernel, float radius);

}  // namespace brenvik
