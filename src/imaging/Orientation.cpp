/*
 * Turns pictures and regions upright by asking, for an upright pixel, which stored pixel supplies
 * it. SourceOf holds that mapping; StoredRegion applies it to two corners and Oriented to every
 * pixel, so a region cut out and a whole picture turned agree. An orientation outside 1 to 8
 * becomes 1 before the mapping sees it.
 */
#include "imaging/Orientation.h"

#include <algorithm>
#include <cstring>

namespace brenvik {

namespace {

int Normalised(int orientation) {
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Where the upright picture's pixel (x, y) comes from in a stored picture of width x height.
struct StoredPixel {
    std::int32_t x;
    std::int32_t y;
};

// width and height are the stored sides but x and y are upright, so for 5 to 8 x runs to height -
// 1. With 4 x 3 stored at orientation 6, upright (0, 0) comes from stored (0, 2), the bottom-left
// corner.
StoredPixel SourceOf(int orientation, std::int32_t width, std::int32_t height, std::int32_t x,
                     std::int32_t y) {
    switch (orientation) {
        case 2:
            return {width - 1 - x, y};
        case 3:
            return {width - 1 - x, height - 1 - y};
        case 4:
            return {x, height - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {y, height - 1 - x};
        case 7:
            return {width - 1 - y, height - 1 - x};
        case 8:
            return {width - 1 - y, x};
        default:
            return {x, y};
    }
}

void CopyPixel(const std::uint8_t* from, std::uint8_t* to) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

Bitmap WhiteRgb24(std::int32_t width, std::int32_t height) {
    Bitmap bitmap;
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    bitmap.SetSize(width, height);
    return bitmap;
}

}  // namespace

bool OrientationSwapsSides(int orientation) {
    return Normalised(orientation) >= 5;
}

std::pair<std::int32_t, std::int32_t> UprightSides(std::int32_t width, std::int32_t height,
                                                   int orientation) {
    if (OrientationSwapsSides(orientation)) {
        return {height, width};
    }
    return {width, height};
}

PictureRegion StoredRegion(const PictureRegion& upright, std::int32_t width, std::int32_t height,
                           int orientation) {
    // An empty region has no last pixel: at width 0 that corner would fall one before left, and
    // the span below would come out as 2.
    if (upright.width < 1 || upright.height < 1) {
        return upright;
    }
    orientation = Normalised(orientation);
    // Opposite corners of the region come from opposite corners of the stored one.
    const StoredPixel first = SourceOf(orientation, width, height, upright.left, upright.top);
    const StoredPixel last = SourceOf(orientation, width, height, upright.left + upright.width - 1,
                                      upright.top + upright.height - 1);
    // Turning can reverse the corners' order. For 4 x 3 at orientation 6, the upright region at
    // (0, 0) of 2 x 1 has corners (0, 2) and (0, 1), giving left 0, top 1, size 1 x 2.
    const std::int32_t left = std::min(first.x, last.x);
    const std::int32_t top = std::min(first.y, last.y);
    return {left, top, std::max(first.x, last.x) - left + 1, std::max(first.y, last.y) - top + 1};
}

Bitmap Oriented(const Bitmap& stored, int orientation) {
    orientation = Normalised(orientation);
    const std::int32_t width = stored.Width();
    const std::int32_t height = stored.Height();
    const bool swaps = OrientationSwapsSides(orientation);
    Bitmap upright = WhiteRgb24(swaps ? height : width, swaps ? width : height);
    for (std::int32_t y = 0; y < upright.Height(); ++y) {
        std::uint8_t* row = upright.RowPointer(y);
        for (std::int32_t x = 0; x < upright.Width(); ++x) {
            const StoredPixel source = SourceOf(orientation, width, height, x, y);
            // Both offsets count 3 bytes a pixel, so stored must already be Rgb24.
            CopyPixel(stored.RowPointer(source.y) + 3 * source.x, row + 3 * x);
        }
    }
    return upright;
}

}  // namespace brenvik
