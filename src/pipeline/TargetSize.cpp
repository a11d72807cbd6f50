#include "pipeline/TargetSize.h"

#include <algorithm>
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

namespace {

// Whether a picture of sourceWidth x sourceHeight is wider, for its height, than a box of
// width x height (or of the same aspect), compared exactly.
bool WiderThanBox(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                  std::int32_t height) {
    return static_cast<std::int64_t>(sourceWidth) * height >=
           static_cast<std::int64_t>(sourceHeight) * width;
}

TargetSize FitSize(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                   std::int32_t height) {
    if (width == 0 && height == 0) {
        return {sourceWidth, sourceHeight};
    }
    const bool widthTouches =
        height == 0 || (width != 0 && WiderThanBox(sourceWidth, sourceHeight, width, height));
    if (widthTouches) {
        return {width, DerivedSide(width, sourceWidth, sourceHeight)};
    }
    return {DerivedSide(height, sourceHeight, sourceWidth), height};
}

// The largest centred region of the picture with the aspect of width x height (both at
// least 1, as the picture's sides are).
PictureRegion FillRegion(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                         std::int32_t height) {
    if (WiderThanBox(sourceWidth, sourceHeight, width, height)) {
        const std::int32_t regionWidth =
            std::clamp(DerivedSide(sourceHeight, height, width), 1, sourceWidth);
        return {(sourceWidth - regionWidth) / 2, 0, regionWidth, sourceHeight};
    }
    const std::int32_t regionHeight =
        std::clamp(DerivedSide(sourceWidth, width, height), 1, sourceHeight);
    return {0, (sourceHeight - regionHeight) / 2, sourceWidth, regionHeight};
}

}  // namespace

Sizing ComputeSizing(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                     std::int32_t height, const Options& options) {
    Sizing sizing{{}, {0, 0, sourceWidth, sourceHeight}};
    if (options.resizeMode == ResizeMode::Size) {
        sizing.size = ComputeTargetSize(sourceWidth, sourceHeight, width, height, options.percent);
    } else {
        // The box.
        if (options.percent) {
            width = width != 0 ? PercentOf(sourceWidth, width) : 0;
            height = height != 0 ? PercentOf(sourceHeight, height) : 0;
        }
        if (options.resizeMode == ResizeMode::Fit) {
            sizing.size = FitSize(sourceWidth, sourceHeight, width, height);
        } else if (width == 0 || height == 0) {
            sizing.size = ComputeTargetSize(sourceWidth, sourceHeight, width, height, false);
        } else {
            sizing.size = {width, height};
            if (sourceWidth > 0 && sourceHeight > 0 && width > 0 && height > 0) {
                sizing.region = FillRegion(sourceWidth, sourceHeight, width, height);
            }
        }
    }
    if (options.shrinkOnly &&
        (sizing.size.width > sizing.region.width || sizing.size.height > sizing.region.height)) {
        sizing.size = {sizing.region.width, sizing.region.height};
    }
    return sizing;
}

TargetLimit LimitBroken(TargetSize size, const Options& options) {
    if (OutputFormatOf(options) == OutputFormat::Jpeg && !options.clipboard &&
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
