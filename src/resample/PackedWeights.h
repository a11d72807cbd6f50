#pragma once

// The contributor list of an axis repacked for fast filtering. Integer sums are exact
// (and wrap the same way whatever the order of the additions), so an entry's contributors
// can be merged per source pixel: the weights of a pixel that occurs twice are added, and
// the pixels the entry spans without a contributor get weight 0. Every entry then becomes
// one run of consecutive source pixels with 16-bit weights, which SIMD code can multiply
// and add in pairs.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "resample/Contributors.h"

namespace brenvik {

// Quotients are formed by a float multiplication for every entry whose weight sum W lies in
// 1..kMaxRegularWeightSum (with Lanczos3 W stays within a few hundred); the rest take the
// exact integer route.
inline constexpr std::int32_t kMaxRegularWeightSum = 2048;

// ClampChannel(Trunc(sum / W)) for 0 < W <= kMaxRegularWeightSum, given limit = 256 W and
// reciprocal = 1 / W rounded to float. A negative sum gives 0 and a sum of at least 256 W
// gives 255 either way, so the sum is first limited to 0..256 W. Then (s + 0.5) / W lies at
// least 0.5 / W away from every whole number, while two float roundings move it by less
// than 257 * 2^-23, which is smaller for every W below 16000: truncating the float product
// gives exactly s div W. (The products grow with s, so checking both ends of every quotient
// for every W checks every sum; the tests do that.)
inline std::int32_t RegularQuotient(std::int32_t sum, std::int32_t limit, float reciprocal) {
    const std::int32_t s = sum < 0 ? 0 : (sum > limit ? limit : sum);
    const std::int32_t q = static_cast<std::int32_t>((static_cast<float>(s) + 0.5f) * reciprocal);
    return q > 255 ? 255 : q;
}

struct PackedEntry {
    std::int32_t start = 0;      // first source pixel of the run
    std::int32_t span = 0;       // length of the run (0 for an entry without contributors)
    std::int32_t weightSum = 0;  // W: the sum of the entry's weights
    bool regular = false;        // W in 1..kMaxRegularWeightSum
};

struct PackedAxis {
    std::int32_t sourceLength = 0;
    std::int32_t stride = 0;  // weights per entry in `weights`: the longest run, rounded up to 4
    std::vector<PackedEntry> entries;
    std::vector<std::int16_t> weights;      // entry i's run at i * stride, zeros after its span
    std::vector<std::int32_t> limits;       // 256 W, four copies per entry (and one spare entry)
    std::vector<float> reciprocals;         // 1 / W as float, laid out like limits
    std::vector<std::int32_t> simdStarts;   // start moved left so that start + stride fits
    std::vector<std::int16_t> simdWeights;  // per entry stride / 4 groups of 16: see below
};

// Packs the list of an axis of sourceLength pixels. Returns nothing when a merged weight
// does not fit 16 bits (never for Lanczos3, whose weights are at most 256).
//
// simdWeights holds, for each group of four weights w0..w3 of an entry's run counted from
// its simdStart, the sixteen values w0 w1 w0 w1 w0 w1 w0 w1 w2 w3 w2 w3 w2 w3 w2 w3: the
// multipliers of two pixel pairs whose channels are interleaved as B0 B1 G0 G1 R0 R1 . .
std::optional<PackedAxis> PackAxis(const TContributorList& list, std::int32_t sourceLength);

// The packed lists of both axes of a resize (BuildContributors with each axis's scale, then
// PackAxis), built on up to two threads and shared with the last few callers that asked for
// the same axes: a batch resizes picture after picture of one size, and building a list (two
// extended-precision sines per weight) costs more than filtering with it. Thread-safe. Throws
// std::logic_error for a kernel whose weights do not fit 16 bits (never Lanczos3's).
struct PackedAxes {
    std::shared_ptr<const PackedAxis> horizontal;
    std::shared_ptr<const PackedAxis> vertical;
};
PackedAxes PackedAxesFor(std::int32_t sourceWidth, std::int32_t sourceHeight,
                         std::int32_t targetWidth, std::int32_t targetHeight, KernelFunction kernel,
                         float radius, int threads);

}  // namespace brenvik
