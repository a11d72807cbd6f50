#pragma once

// The number formats of the resampler's weight computation, in one place.
//
// Weights are integers, but they come out of a short chain of floating-point steps, and a
// weight that is off by one changes output bytes. The format of every step is therefore
// fixed rather than left to the compiler, so that every build - and any faster version of
// the resampler - derives exactly the same weights:
//  - single (float, IEEE 754 binary32) holds the values the algorithm keeps: the scale s of
//    an axis, the support half-width w, the centre c of a target pixel, the kernel argument
//    x, and the kernel's values. Keeping them single is part of the result: pi * x rounded
//    to single is why the kernel at a whole number is about 1e-8 rather than 0.
//  - extended (long double, the x87 80-bit format with a 64-bit significand) is used for
//    every arithmetic step between them: a quotient, difference or product of singles and
//    integers is formed in extended and rounded to single once, where the code says
//    AsSingle, or to an integer by Nearest (ties to even), Trunc, floor or ceil.
// The build uses -ffp-contract=off and never -ffast-math, so the compiler neither fuses nor
// reorders these steps, and the program never changes the default rounding mode (to
// nearest, ties to even), on which both AsSingle and Nearest rely.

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

// Rounds to the nearest integer, ties to even (0.5 -> 0, 1.5 -> 2, 2.5 -> 2). rintl follows
// the current rounding mode, which this program leaves at its default; it gives what
// nearbyintl gives (it only also raises the inexact flag, which nothing reads) in one x87
// instruction instead of a library call that saves and restores the floating-point state.
inline Extended Nearest(Extended value) {
    return std::rint(value);
}

}  // namespace brenvik
