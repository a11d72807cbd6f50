#pragma once

// A second, deliberately different implementation of the resampler's rules, used only to
// check the real one byte for byte. It keeps no contributor lists and no channel lines:
// every target pixel is evaluated directly, recomputing its weights from scratch, and
// every intermediate value it needs is recomputed from the source row on the spot. It has
// its own kernel, rounding (single and ties-to-even done by hand) and edge reflection.
// It is slow; use it on small pictures.

#include <cstdint>
#include <vector>

#include "imaging/Bitmap.h"

namespace brenvik::reference {

struct Tap {
    std::int32_t weight = 0;
    std::int32_t pixel = 0;
    friend bool operator==(const Tap&, const Tap&) = default;
};

// The nonzero weighted source pixels of target pixel i of an axis of sourceLength pixels
// resized to targetLength, Lanczos3 with radius 3, in ascending source index order.
std::vector<Tap> TapsOf(std::int32_t i, std::int32_t sourceLength, std::int32_t targetLength);

// The sampled Lanczos3 kernel as a single.
float Kernel(float x);

// Rounds to the nearest single, ties to even, without relying on a conversion.
float RoundToSingle(long double value);

// The source (any format) resized to width x height as a Rgb24 picture.
Bitmap Resample(const Bitmap& source, std::int32_t width, std::int32_t height);

}  // namespace brenvik::reference
