#pragma once

#include <cstdint>

#include "imaging/Bitmap.h"
#include "resample/ChannelLines.h"
#include "resample/Contributors.h"
#include "resample/Kernel.h"

namespace brenvik {

// Resizes the bitmap in place to newWidth x newHeight (both >= 0) with a separable
// two-pass filter; on return it is Rgb24. kernel selects the filter (only KernelLanczos3
// exists); a radius of 0 selects the kernel's default radius. When any size is 0 nothing
// is computed and the bitmap ends with the new size (white when it has pixels). Throws
// OutOfResourcesError when memory cannot be had; if the new picture itself cannot be
// created the bitmap is untouched.
void ResampleBitmap(std::int32_t newWidth, std::int32_t newHeight, std::uint8_t kernel,
                    float radius, Bitmap& bitmap);

// The two passes: source (Rgb24) filtered horizontally into an intermediate picture of the
// target's width and the source's height, then vertically into target (Rgb24, already of
// the wanted size), whose every pixel is overwritten. Nothing is computed when any size is
// 0.
void ResampleTwoPass(KernelFunction kernel, const Bitmap& source, Bitmap& target, float radius);

}  // namespace brenvik
