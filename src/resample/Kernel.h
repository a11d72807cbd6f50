#pragma once

#include <cstdint>

namespace brenvik {

// A filter kernel: the weight of a sample at distance x (in source pixels of the filter's
// own scale) from the centre.
using KernelFunction = float (*)(float x);

// Kernel selector of ResampleBitmap. Lanczos3 is the only kernel this program uses.
inline constexpr std::uint8_t KernelLanczos3 = 5;
inline constexpr float kLanczos3DefaultRadius = 3.0f;

// sin(pi x) / (pi x), with 1 at 0. pi x is rounded to single before the sine, so at whole
// numbers other than 0 the result is tiny (around 1e-8) rather than exactly 0.
float NormalizedSinc(float x);

// The Lanczos kernel with three lobes: sinc(x) * sinc(x / 3) for |x| < 3, otherwise 0.
float Lanczos3Kernel(float x);

}  // namespace brenvik
