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

// ResampleBitmap (Lanczos3, default radius) of the upright picture of a stored picture whose
// rows are the upright picture's columns - a photo stored turned by a quarter, or transposed -
// fed the stored rows top row first, so that neither picture is ever held whole.
//
// The upright picture's horizontal pass combines its columns, which arrive as whole stored
// rows: each intermediate column is the stored rows it spans filtered as the vertical pass
// filters rows (sums of the same integer products, the same quotients), and the vertical pass
// of that column is a horizontal filter along it. Only a ring of stored rows and the target are
// held; the result is byte for byte the one ResampleBitmap gives for the upright picture.
class TurnedStreamResampler {
  public:
    // Stored row r is the upright picture's column r, or - columnsFromRight - its column
    // storedHeight - 1 - r; stored column c is the upright row c, or - rowsFromBottom - row
    // storedWidth - 1 - c. The target is width x height; sizes must be at least 1. With
    // filterAside the rows are filtered on a thread of their own while the caller goes on.
    TurnedStreamResampler(std::int32_t storedWidth, std::int32_t storedHeight,
                          bool columnsFromRight, bool rowsFromBottom, std::int32_t width,
                          std::int32_t height, SimdPath path = BestSimdPath(),
                          bool filterAside = false);
    ~TurnedStreamResampler();
    TurnedStreamResampler(const TurnedStreamResampler&) = delete;
    TurnedStreamResampler& operator=(const TurnedStreamResampler&) = delete;

    // The buffer for the next stored row (3 bytes B, G, R per pixel), then PushRowBuffer once
    // the row is in it.
    std::uint8_t* NextRowBuffer();
    void PushRowBuffer();

    // The target, once every stored row has been pushed; rethrows an error of the rows
    // filtered aside.
    Bitmap TakeTarget();

  private:
    void Consume(const std::uint8_t* storedRow);
    bool Ready(const PackedEntry& entry) const;
    void EmitReadyColumns();
    void EmitColumn(std::size_t i);

    PackedAxes axes_;
    SimdPath path_;
    Bitmap target_;
    std::int32_t uprightWidth_;
    std::int32_t uprightHeight_;
    bool fromRight_;
    bool fromBottom_;
    std::size_t rowBytes_;       // of a stored row: 3 bytes per pixel
    std::size_t ringRows_ = 1;   // stored rows kept
    std::vector<std::uint8_t> ring_;
    std::vector<const std::uint8_t*> columns_;  // upright column x, while it is in the ring
    std::int32_t arrived_ = 0;                  // stored rows consumed
    std::int32_t emitted_ = 0;                  // target columns done
    std::vector<std::uint8_t> column_;          // one intermediate column, padded for reading
    std::vector<std::uint8_t> targetColumn_;
    std::vector<std::uint8_t> scratch_;  // the caller's row without a relay
    std::unique_ptr<RowRelay> aside_;    // last: its thread consumes rows
};

}  // namespace brenvik
