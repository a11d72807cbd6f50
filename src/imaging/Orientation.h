#pragma once

#include <cstdint>
#include <vector>

#include "imaging/Bitmap.h"

namespace brenvik {

// EXIF orientations: how the stored picture is turned to be seen upright.
//   1 as stored            2 mirrored left to right     3 turned 180 degrees
//   4 mirrored top to bottom   5 transposed (mirrored about the top-left to bottom-right
//   diagonal)   6 turned 90 degrees clockwise   7 transverse (mirrored about the other
//   diagonal)   8 turned 90 degrees counter-clockwise
// Any other value is taken as 1.

// Whether the upright picture's sides are the stored picture's sides exchanged (5 to 8).
bool OrientationSwapsSides(int orientation);

// The upright picture of a stored Rgb24 picture: the exact reference, one pixel at a time.
Bitmap Oriented(const Bitmap& stored, int orientation);

// Places a stored picture's rows, as a decoder delivers them top row first (3 bytes B, G, R
// per pixel), into the upright Rgb24 picture, without ever holding the stored picture.
// Where the orientation turns rows into columns, rows are gathered kBlockRows at a time and
// written as square tiles, so that each upright row is visited once per block, not per row.
class OrientedRowSink {
  public:
    // 64 rows: bench/OrientationBench measured 16 rows at 15 ms, 32 at 13.5 and 64 at 12
    // for a 4000 x 3000 picture (the buffer is 64 rows, 750 KB at that width).
    static constexpr std::int32_t kBlockRows = 64;

    // Allocates the upright picture (OutOfResourcesError beyond the pixel-block ceiling).
    OrientedRowSink(std::int32_t storedWidth, std::int32_t storedHeight, int orientation);

    // The buffer for the next stored row, 3 * storedWidth bytes.
    std::uint8_t* NextRow();
    // The row NextRow gave is complete.
    void RowDone();
    // The upright picture, once every stored row is done (rows not delivered stay white).
    Bitmap TakeUpright();

  private:
    void PlaceRow(const std::uint8_t* row, std::int32_t storedY);
    void PlaceBlock();

    std::int32_t storedWidth_;
    std::int32_t storedHeight_;
    int orientation_;
    Bitmap upright_;
    std::vector<std::uint8_t> rows_;  // kBlockRows stored rows (one for orientations 1 to 4)
    std::int32_t nextY_ = 0;          // the stored row NextRow hands out
    std::int32_t blockTop_ = 0;       // the stored row in rows_'s first slot
};

}  // namespace brenvik
