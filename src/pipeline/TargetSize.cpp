#include "pipeline/TargetSize.h"

#include <limits>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "resample/Precision.h"

namespace brenvik {

namespace {

// The size rules are evaluated in extended precision (a 64-bit significand, computed with
// integers: resample/Precision.h), each operation rounded in the order written: a
// quotient of two 32-bit integers, then its product with a third, each rounded to 64 bits,
// then to the nearest integer. Both roundings show in results: 42 / 100 * 75 is just below
// 31.5 here and rounds to 31, while double precision gives 31.5 and 32; no shorter route
// gives the same sides for every input.

// Nearest integer, ties to even.
std::int32_t RoundSide(Extended value) {
    const std::int64_t rounded = Nearest(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max()) {
        // No picture of such a side could be allocated anyway.
        throw OutOfResourcesError();
    }
    return static_cast<std::int32_t>(rounded);
}

std::int32_t PercentOf(std::int32_t sourceSide, std::int32_t percent) {
    return RoundSide(Extended(sourceSide) / Extended(100) * Extended(percent));
}

// The side that keeps the source's aspect, given the other side. A source without pixels
// has no aspect; the derived side is then 0.
std::int32_t DerivedSide(std::int32_t givenSide, std::int32_t givenSourceSide,
                         std::int32_t otherSourceSide) {
    if (givenSourceSide == 0) {
        return 0;
    }
    return RoundSide(Extended(givenSide) / Extended(givenSourceSide) * Extended(otherSourceSide));
}

}  // namespace

TargetSize ComputeTargetSize(std::int32_t sourceWidth, std::int32_t sourceHeight,
                             std::int32_t width, std::int32_t height, bool percent) {
    if (percent) {
        if (width != 0) {
            width = PercentOf(sourceWidth, width);
        }
        if (height != 0) {
            height = PercentOf(sourceHeight, height);
        }
    }
    if (width == 0) {
        width = DerivedSide(height, sourceHeight, sourceWidth);
    }
    if (height == 0) {
        height = DerivedSide(width, sourceWidth, sourceHeight);
    }
    return {width, height};
}

TargetLimit LimitBroken(TargetSize size, const Options& options) {
    if (options.outputJpg && !options.clipboard &&
        (size.width > kMaxJpegSide || size.height > kMaxJpegSide)) {
        return TargetLimit::JpegSide;
    }
    const std::int32_t rowBytes = Bitmap::RowBytesFor(size.width, PixelFormat::Rgb24);
    const bool fits = rowBytes != 0 && static_cast<std::uint64_t>(rowBytes) *
                                               static_cast<std::uint64_t>(size.height) <=
                                           kMaxPixelBlockBytes;
    return fits ? TargetLimit::None : TargetLimit::PixelBlock;
}

void ThrowForLimit(TargetLimit limit) {
    switch (limit) {
        case TargetLimit::None:
            return;
        case TargetLimit::JpegSide:
            throw EJPEG(kJpegImageTooBigCode);
        case TargetLimit::PixelBlock:
            throw OutOfResourcesError();
    }
}

}  // namespace brenvik
