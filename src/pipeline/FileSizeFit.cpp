/*
 * Fits a picture's file under a byte limit by trying sizes in falling order. One search encodes
 * the picture and measures the result, the other computes the bytes of a BMP file. Both take their
 * next size from the same step function and give up by throwing once a 1 x 1 picture is still too
 * large.
 */
#include "pipeline/FileSizeFit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "imaging/FileSizeLimit.h"
#include "resample/Resampler.h"

namespace brenvik {

namespace {

// The upper bound side - 1 makes every step shrink, so the loops end: 3 at 0.9 rounds back to 3
// and is clamped to 2. A side of 1 must return early, as the clamp's bounds would cross.
std::int32_t SmallerSide(std::int32_t side, double scale) {
    if (side <= 1) {
        return side;
    }
    const auto scaled = static_cast<std::int32_t>(std::floor(side * scale + 0.5));
    return std::clamp(scaled, 1, side - 1);
}

bool IsSmallest(TargetSize size) {
    return size.width <= 1 && size.height <= 1;
}

// The target resampled to size (its own copy when size is its size).
Bitmap Resized(const Bitmap& target, TargetSize size) {
    Bitmap picture;
    picture.Assign(target);
    if (size.width != target.Width() || size.height != target.Height()) {
        ResampleBitmap(size.width, size.height, KernelLanczos3, 0.0f, picture);
    }
    return picture;
}

}  // namespace

TargetSize SmallerSize(TargetSize size, std::uint64_t bytes, std::uint64_t limit) {
    constexpr double kLargestStep = 0.9;
    // 4,000,000 bytes against 1,000,000 give 0.5, so 800 x 600 becomes 400 x 300. Just above the
    // limit the root is near 1, and the cap of 0.9 avoids many tiny steps.
    const double scale =
        std::min(kLargestStep, std::sqrt(static_cast<double>(limit) / static_cast<double>(bytes)));
    return {SmallerSide(size.width, scale), SmallerSide(size.height, scale)};
}

FittedOutput FitFileSize(const Bitmap& picture, const LimitedFormat& format, int setQuality,
                         std::uint64_t limit) {
    TargetSize size{picture.Width(), picture.Height()};
    Bitmap sized;
    sized.Assign(picture);
    if (format.lossy) {
        if (std::optional<FittingEncoding> found = HighestFittingQuality(
                [&](int quality) { return format.encode(sized, quality); }, setQuality, limit)) {
            return {size, found->quality, std::move(found->bytes)};
        }
    }
    // Smaller, at the lowest quality, until the file fits.
    const int quality = format.lossy ? kLowestQuality : setQuality;
    // For a lossy format this file is over the limit too, but its byte count is needed to choose
    // the first smaller size.
    ByteBuffer bytes = format.encode(sized, quality);
    while (bytes.size() > limit) {
        if (IsSmallest(size)) {
            throw LimitUnreachable{bytes.size()};
        }
        size = SmallerSize(size, bytes.size(), limit);
        // Resampling from picture, not from the last sized, keeps the losses of the steps from
        // adding up.
        sized = Resized(picture, size);
        bytes = format.encode(sized, quality);
    }
    if (format.lossy && quality < setQuality) {
        // At the size found, a higher quality may fit as well.
        if (std::optional<FittingEncoding> found = HighestFittingQuality(
                [&](int q) { return format.encode(sized, q); }, setQuality, limit)) {
            return {size, found->quality, std::move(found->bytes)};
        }
    }
    // The bytes at hand already fit, so they serve when no search was needed or it found nothing.
    return {size, quality, std::move(bytes)};
}

TargetSize BmpSizeWithin(TargetSize size, std::uint64_t limit) {
    std::uint64_t bytes = Bitmap::BmpFileBytes(size.width, size.height);
    while (bytes > limit) {
        if (IsSmallest(size)) {
            throw LimitUnreachable{bytes};
        }
        size = SmallerSize(size, bytes, limit);
        bytes = Bitmap::BmpFileBytes(size.width, size.height);
    }
    return size;
}

}  // namespace brenvik
