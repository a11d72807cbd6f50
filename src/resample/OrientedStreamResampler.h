#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Bitmap.h"
#include "resample/FilterRows.h"
#include "resample/PackedWeights.h"
#include "resample/RowRelay.h"

namespace brenvik {

// How a stored picture's rows lie in the upright picture.
struct StoredRowLayout {
    // The stored rows are the upright picture's columns (a picture stored turned by a
    // quarter, or transposed); otherwise its rows.
    bool columns = false;
    // They come from the far end: the right-most column, or the bottom row, first.
    bool fromFarEnd = false;
    // Each runs the other way: a row right to left, a column bottom to top.
    bool reversed = false;
};

// How the rows of a picture stored with an EXIF orientation of 2 to 8 lie in the upright
// picture (Orientation.h names them); any other value is taken as 8.
StoredRowLayout RowLayoutOf(int orientation);

// ResampleBitmap (Lanczos3, default radius) of the upright picture of a stored picture that
// is turned or mirrored, fed the stored rows top row first, so that neither picture is ever
// held whole; the result is byte for byte the one ResampleBitmap gives for the upright picture.
//
// Both passes are the resampler's own, with the same integer sums and quotients; only the
// order changes. Stored rows that are upright rows are filtered horizontally as they come,
// and each target row is filtered vertically once the rows it spans are in - from the
// bottom up when they come bottom first. Stored rows that are upright columns are kept in a
// ring as they are: each column of the horizontal pass is the stored rows it spans filtered
// as the vertical pass filters rows, and its vertical pass is a horizontal filter along it.
class OrientedStreamResampler {
  public:
    // The stored picture is storedWidth x storedHeight, the target width x height; sizes must be
    // at least 1. With filterAside the rows are filtered on a thread of their own while the
    // caller goes on.
    OrientedStreamResampler(std::int32_t storedWidth, std::int32_t storedHeight,
                            StoredRowLayout layout, std::int32_t width, std::int32_t height,
                            SimdPath path = BestSimdPath(), bool filterAside = false);
    ~OrientedStreamResampler();
    OrientedStreamResampler(const OrientedStreamResampler&) = delete;
    OrientedStreamResampler& operator=(const OrientedStreamResampler&) = delete;

    // The buffer for the next stored row (3 bytes B, G, R per pixel), then PushRowBuffer once
    // the row is in it.
    std::uint8_t* NextRowBuffer();
    void PushRowBuffer();

    // The target, once every stored row has been pushed; rethrows an error of the rows
    // filtered aside.
    Bitmap TakeTarget();

  private:
    const PackedAxis& ArrivalAxis() const;
    void Consume(const std::uint8_t* storedRow);
    bool Ready(const PackedEntry& entry) const;
    void EmitReady();
    void EmitRow(std::size_t i);
    void EmitColumn(std::size_t i);

    PackedAxes axes_;
    SimdPath path_;
    StoredRowLayout layout_;
    Bitmap target_;
    std::int32_t uprightHeight_;
    std::int32_t arrivals_;       // stored rows the picture has
    std::size_t storedRowBytes_;  // 3 bytes per pixel
    std::size_t slotBytes_;       // of a ring slot: a filtered row, or a stored row as it came
    std::size_t ringRows_ = 1;
    std::vector<std::uint8_t> ring_;
    std::vector<const std::uint8_t*> lines_;  // upright row or column k, while in the ring
    std::int32_t arrived_ = 0;                // stored rows consumed
    std::int32_t emitted_ = 0;                // target rows or columns done
    std::vector<std::uint8_t> line_;          // a stored row padded for the horizontal filter,
                                              // or one intermediate column
    std::vector<std::uint8_t> targetColumn_;
    std::vector<std::uint8_t> scratch_;  // the caller's row without a relay
    std::unique_ptr<RowRelay> aside_;    // last: its thread consumes rows
};

}  // namespace brenvik
