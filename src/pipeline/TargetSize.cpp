#include "pipeline/TargetSize.h"

#include <cmath>
#include <limits>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"

namespace brenvik {

namespace {

// The size rules are evaluated in x87 extended precision (64-bit significand), each
// operation rounded in the order written. The precision shows in results: 42 / 100 * 75 is
// just below 31.5 here and rounds to 31, while double precision gives 31.5 and 32.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the size rules need the 80-bit extended format");

// Nearest integer, ties to even (the default rounding mode).
std::int32_t RoundSide(Extended value) {
    const Extended rounded = std::nearbyint(value);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
          rounded <= std::numeric_limits<std::int32_t>::max())) {
        // No picture of such a side could be allocated anyway.
        throw OutOfResourcesError();
    }
    return static_cast<std::int32_t>(rounded);
}

std::int32_t PercentOf(std::int32_t sourceSide, std::int32_t percent) {
    return RoundSide(static_cast<Extended>(sourceSide) / 100 * percent);
}

// The side that keeps the source's aspect, given the other side. A source without pixels
// has no aspect; the derived side is then 0.
std::int32_t DerivedSide(std::int32_t givenSide, std::int32_t givenSourceSide,
                         std::int32_t otherSourceSide) {
    if (givenSourceSide == 0) {
        return 0;
    }
    return RoundSide(static_cast<Extended>(givenSide) / givenSourceSide * otherSourceSide);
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
