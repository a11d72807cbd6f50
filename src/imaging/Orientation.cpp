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
    // One byte of slack: PlaceColumns reads pixels as 4-byte words.
    rows_.resize(rows * 3 * static_cast<std::size_t>(std::max(storedWidth, 0)) + 1);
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

namespace {

// Turns kBlockRows stored rows (consecutive in rows, rowBytes apart) into columns of upright:
// stored column x becomes upright row x (or width - 1 - x when RowsReversed), the rows going
// to upright columns firstColumn onwards (in reverse order when ColumnsReversed). Tiles of
// kTile x kTile pixels are read a row of the tile at a time into a small buffer, turned
// there, and written a run of consecutive pixels per upright row, so that both the stored
// rows and the upright picture are read and written in runs rather than pixel by pixel.
template <bool ColumnsReversed, bool RowsReversed>
void PlaceColumns(const std::uint8_t* rows, std::size_t rowBytes, std::int32_t count,
                  std::int32_t width, std::int32_t firstColumn, Bitmap& upright) {
    constexpr std::int32_t kTile = OrientedRowSink::kBlockRows;
    // [stored column in the tile][upright column], and a byte of slack: pixels move as 4-byte
    // words, the fourth byte overwritten by the next pixel (rows has such a byte too).
    std::uint8_t tile[kTile][3 * kTile + 1];
    for (std::int32_t x0 = 0; x0 < width; x0 += kTile) {
        const std::int32_t columns = std::min(kTile, width - x0);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t slot = ColumnsReversed ? count - 1 - i : i;
            const std::uint8_t* source = rows + rowBytes * slot + 3 * static_cast<std::size_t>(x0);
            for (std::int32_t c = 0; c < columns; ++c) {
                std::memcpy(&tile[c][3 * i], source + 3 * c, 4);
            }
        }
        for (std::int32_t c = 0; c < columns; ++c) {
            const std::int32_t x = x0 + c;
            std::memcpy(upright.RowPointer(RowsReversed ? width - 1 - x : x) + 3 * firstColumn,
                        tile[c], 3 * static_cast<std::size_t>(count));
        }
    }
}

}  // namespace

// Orientations 5 to 8: stored column x of the block's rows is a run of consecutive pixels of
// one upright row, so each upright row is written once per block of kBlockRows stored rows.
void OrientedRowSink::PlaceBlock() {
    const std::int32_t count = nextY_ - blockTop_;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(storedWidth_);
    // Stored rows go to upright columns left to right (5, 8) or right to left (6, 7); stored
    // columns go to upright rows top to bottom (5, 6) or bottom to top (7, 8).
    switch (orientation_) {
        case 5:
            PlaceColumns<false, false>(rows_.data(), rowBytes, count, storedWidth_, blockTop_,
                                       upright_);
            break;
        case 6:
            PlaceColumns<true, false>(rows_.data(), rowBytes, count, storedWidth_,
                                      storedHeight_ - blockTop_ - count, upright_);
            break;
        case 7:
            PlaceColumns<true, true>(rows_.data(), rowBytes, count, storedWidth_,
                                     storedHeight_ - blockTop_ - count, upright_);
            break;
        default:
            PlaceColumns<false, true>(rows_.data(), rowBytes, count, storedWidth_, blockTop_,
                                      upright_);
            break;
    }
    blockTop_ = nextY_;
}

}  // namespace brenvik
