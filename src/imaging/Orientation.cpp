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
            CopyPixel(stored.RowPointer(source.y) + 3 * source.x, row + 3 * x);
        }
    }
    return upright;
}

OrientedRowSink::OrientedRowSink(std::int32_t storedWidth, std::int32_t storedHeight,
                                 int orientation)
    : storedWidth_(storedWidth),
      storedHeight_(storedHeight),
      orientation_(Normalised(orientation)) {
    const bool swaps = OrientationSwapsSides(orientation_);
    upright_ = WhiteRgb24(swaps ? storedHeight : storedWidth, swaps ? storedWidth : storedHeight);
    const std::size_t rows = swaps ? kBlockRows : 1;
    rows_.resize(rows * 3 * static_cast<std::size_t>(std::max(storedWidth, 0)));
}

std::uint8_t* OrientedRowSink::NextRow() {
    const std::size_t slot = OrientationSwapsSides(orientation_) ? nextY_ - blockTop_ : 0;
    return rows_.data() + slot * 3 * static_cast<std::size_t>(storedWidth_);
}

void OrientedRowSink::RowDone() {
    if (nextY_ >= storedHeight_) {
        return;  // more rows than the picture has: nothing to place them in
    }
    if (!OrientationSwapsSides(orientation_)) {
        PlaceRow(rows_.data(), nextY_++);
        return;
    }
    ++nextY_;
    if (nextY_ - blockTop_ == kBlockRows || nextY_ == storedHeight_) {
        PlaceBlock();
    }
}

Bitmap OrientedRowSink::TakeUpright() {
    if (OrientationSwapsSides(orientation_) && nextY_ > blockTop_) {
        PlaceBlock();
    }
    return std::move(upright_);
}

// Orientations 1 to 4: a stored row is an upright row, possibly reversed.
void OrientedRowSink::PlaceRow(const std::uint8_t* row, std::int32_t storedY) {
    const bool flipsRows = orientation_ == 3 || orientation_ == 4;
    const bool reverses = orientation_ == 2 || orientation_ == 3;
    std::uint8_t* target = upright_.RowPointer(flipsRows ? storedHeight_ - 1 - storedY : storedY);
    if (!reverses) {
        std::memcpy(target, row, 3 * static_cast<std::size_t>(storedWidth_));
        return;
    }
    const std::uint8_t* from = row + 3 * static_cast<std::size_t>(storedWidth_);
    for (std::int32_t x = 0; x < storedWidth_; ++x) {
        from -= 3;
        CopyPixel(from, target + 3 * static_cast<std::size_t>(x));
    }
}

// Orientations 5 to 8: stored column x of the block's rows is a run of consecutive pixels of
// one upright row, so each upright row is written once per block of kBlockRows stored rows.
void OrientedRowSink::PlaceBlock() {
    const std::int32_t count = nextY_ - blockTop_;
    // Stored rows go to upright columns left to right (5, 8) or right to left (6, 7).
    const bool columnsReversed = orientation_ == 6 || orientation_ == 7;
    // Stored columns go to upright rows top to bottom (5, 6) or bottom to top (7, 8).
    const bool rowsReversed = orientation_ == 7 || orientation_ == 8;
    const std::size_t storedRowBytes = 3 * static_cast<std::size_t>(storedWidth_);
    const std::int32_t firstColumn =
        columnsReversed ? storedHeight_ - blockTop_ - count : blockTop_;
    for (std::int32_t x = 0; x < storedWidth_; ++x) {
        std::uint8_t* target =
            upright_.RowPointer(rowsReversed ? storedWidth_ - 1 - x : x) + 3 * firstColumn;
        const std::uint8_t* source = rows_.data() + 3 * static_cast<std::size_t>(x);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t slot = columnsReversed ? count - 1 - i : i;
            CopyPixel(source + storedRowBytes * slot, target + 3 * i);
        }
    }
    blockTop_ = nextY_;
}

}  // namespace brenvik
