#pragma once

// Outputs under a file-size limit (--max-size, "-MaxFileSize"): the highest quality whose file
// fits, and when none does, a smaller picture.

#include <cstdint>
#include <functional>

#include "base/ByteBuffer.h"
#include "imaging/Bitmap.h"
#include "pipeline/TargetSize.h"

namespace brenvik {

// How an output format makes its file for the search.
struct LimitedFormat {
    // The file's bytes for a picture at a quality (kLowestQuality..kHighestQuality), which a
    // lossless format ignores.
    std::function<ByteBuffer(const Bitmap& picture, int quality)> encode;
    bool lossy = true;
};

struct FittedOutput {
    TargetSize size;  // of the picture encoded
    int quality = 0;  // it was encoded at
    ByteBuffer bytes;
};

// Not even a 1 x 1 picture's file fits: it takes `smallest` bytes (at the lowest quality).
struct LimitUnreachable {
    std::uint64_t smallest = 0;
};

// The file of picture (the target at its planned size, Rgb24) with at most limit bytes. For a
// lossy format the highest quality from kLowestQuality to setQuality whose file fits, found by
// HighestFittingQuality. When even the lowest quality does not fit (for a lossless format:
// when the file does not), the target is resampled smaller, each time from the target itself,
// until its file fits (at the lowest quality), and the highest quality that fits is taken at
// that size. The sizes follow SmallerSize. Throws LimitUnreachable when even 1 x 1 pixels do
// not fit, and what encode throws.
FittedOutput FitFileSize(const Bitmap& picture, const LimitedFormat& format, int setQuality,
                         std::uint64_t limit);

// The size after size, whose file took `bytes` bytes against a limit of `limit` (bytes above
// limit): both sides times the square root of limit / bytes (a file's bytes grow about as its
// pixels do), at most 9/10 of them, each rounded to the nearest pixel and at least one pixel
// smaller, down to 1. A 1 x 1 size stays as it is. The sides follow from the bytes alone, so the
// steps are the same on every run.
TargetSize SmallerSize(TargetSize size, std::uint64_t bytes, std::uint64_t limit);

// The size a BMP file of a picture of size takes within limit bytes, by the steps of
// SmallerSize on its known bytes (Bitmap::BmpFileBytes). Throws LimitUnreachable.
TargetSize BmpSizeWithin(TargetSize size, std::uint64_t limit);

}  // namespace brenvik
