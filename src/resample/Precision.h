#pragma once

// The number formats of the resampler's weight computation, in one place.
//
// Weights are derived from a handful of floating-point steps, and a weight that differs by
// one changes output bytes. Every step therefore names the format it is carried out in:
//  - single: float, IEEE 754 binary32;
//  - extended: long double, the x87 80-bit format with a 64-bit significand.
// Arithmetic on singles and integers happens in extended precision; a result becomes a
// single only where the code says AsSingle. Integers are rounded with Nearest (ties to even).
// The build uses -ffp-contract=off and never -ffast-math, so the compiler neither fuses nor
// reorders these steps; the default rounding mode (to nearest, ties to even) is never changed.

#include <cmath>
#include <cstdint>
#include <limits>

namespace brenvik {

using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "the resampler's weights are defined with the x87 80-bit extended format");
static_assert(std::numeric_limits<float>::digits == 24 && std::numeric_limits<float>::is_iec559,
              "single must be IEEE 754 binary32");

// Rounds an extended value once to single (to nearest, ties to even).
inline float AsSingle(Extended value) {
    return static_cast<float>(value);
}

// Rounds to the nearest integer, ties to even (0.5 -> 0, 1.5 -> 2, 2.5 -> 2). nearbyintl
// follows the current rounding mode, which this program leaves at its default.
inline Extended Nearest(Extended value) {
    return std::nearbyint(value);
}

}  // namespace brenvik
