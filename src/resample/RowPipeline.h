#pragma once

#include <cstdint>
#include <vector>

#include "imaging/Bitmap.h"
#include "resample/FilterRows.h"
#include "resample/PackedWeights.h"

namespace brenvik {

// Where target rows can go instead of a picture: row y is filtered into RowBuffer(y) (3
// bytes per pixel), and RowDone(y) follows once it is there. Rows come top row first.
class TargetRowSink {
  public:
    virtual ~TargetRowSink() = default;
    virtual std::uint8_t* RowBuffer(std::int32_t y) = 0;
    virtual void RowDone(std::int32_t y) = 0;
};

// Both passes of the resampler, fed one source row at a time, for the target rows
// [firstTargetRow, endTargetRow). Each source row is filtered horizontally into a small ring
// of intermediate rows, and every target row is filtered vertically as soon as the rows it
// needs are there, so no intermediate picture of the full source height is ever held and a
// source can be resampled while it is still being decoded.
class RowPipeline {
  public:
    // horizontal and vertical must outlive the pipeline; target (Rgb24, of the target size)
    // receives the target rows.
    RowPipeline(const PackedAxis& horizontal, const PackedAxis& vertical,
                std::int32_t firstTargetRow, std::int32_t endTargetRow, Bitmap& target,
                SimdPath path);
    // The same with the target rows handed to sink, which must outlive the pipeline.
    RowPipeline(const PackedAxis& horizontal, const PackedAxis& vertical,
                std::int32_t firstTargetRow, std::int32_t endTargetRow, TargetRowSink& sink,
                SimdPath path);

    // The source rows the target rows need, [FirstSourceRow, EndSourceRow); Push them in
    // this order, and no others.
    std::int32_t FirstSourceRow() const { return firstSourceRow_; }
    std::int32_t EndSourceRow() const { return endSourceRow_; }

    // Filters the next source row; row must be readable for HorizontalReadableBytes of the
    // horizontal axis (see SourceRowIsReadable).
    void Push(const std::uint8_t* row);

    // Whether row k of a Rgb24 source can be handed to Push as it lies in the bitmap: the
    // vector filters (AVX2, NEON) read a few bytes past a row's pixels, which for every row but the
    // top one (the last in memory) belong to the next row.
    static bool SourceRowIsReadable(const PackedAxis& horizontal, std::int32_t k, SimdPath path);

  private:
    RowPipeline(const PackedAxis& horizontal, const PackedAxis& vertical,
                std::int32_t firstTargetRow, std::int32_t endTargetRow, Bitmap* target,
                TargetRowSink* sink, SimdPath path);
    void EmitReadyRows();

    const PackedAxis& horizontal_;
    const PackedAxis& vertical_;
    Bitmap* target_;       // either the picture receives the rows,
    TargetRowSink* sink_;  // or the sink does
    SimdPath path_;
    std::int32_t nextTargetRow_;
    std::int32_t endTargetRow_;
    std::int32_t firstSourceRow_ = 0;
    std::int32_t endSourceRow_ = 0;
    std::int32_t pushed_ = 0;  // source rows filtered so far, counted from row 0
    std::size_t ringRows_ = 1;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> ring_;
    std::vector<const std::uint8_t*> rows_;  // intermediate row k, valid while in the ring
};

// The rows [FirstSourceRow, EndSourceRow) of a Rgb24 source pushed into the pipeline, top
// rows and short rows through a padded copy.
void PushSourceRows(RowPipeline& pipeline, const PackedAxis& horizontal, const Bitmap& source,
                    SimdPath path);

}  // namespace brenvik
