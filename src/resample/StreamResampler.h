#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Bitmap.h"
#include "resample/RowPipeline.h"
#include "resample/RowRelay.h"

namespace brenvik {

// ResampleBitmap (Lanczos3, default radius) for a Rgb24 source that arrives one row at a
// time, top row first - from a decoder, say - so that the full-size source is never held.
// The result is byte for byte the one ResampleBitmap gives for the whole source.
class StreamResampler {
  public:
    // Sizes must be at least 1. With filterAside the rows are filtered on a thread of their
    // own while the caller goes on (decoding the next row, say): worth it when a core is
    // free.
    // With a sink the target rows go there, on the filtering thread, instead of into a
    // target picture: no picture of the target size is held either.
    StreamResampler(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                    std::int32_t height, SimdPath path = BestSimdPath(), bool filterAside = false,
                    TargetRowSink* sink = nullptr);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    // Bytes a row handed to Push must be readable for (3 per pixel and a few more).
    std::size_t RowBufferBytes() const;

    // The next source row, 3 bytes per pixel (B, G, R); rows that no target row needs are
    // skipped.
    void Push(const std::uint8_t* row);

    // The same without the copy, for a decoder that can write where it is told: the buffer
    // for the next source row (RowBufferBytes long), then PushRowBuffer once the row is in it.
    std::uint8_t* NextRowBuffer();
    void PushRowBuffer();

    // Once every source row has been pushed: waits for the rows filtered aside and rethrows
    // an error of theirs (or of the sink).
    void Finish();
    // The target (empty with a sink), after Finish.
    Bitmap TakeTarget();

  private:
    bool NextRowNeeded() const;

    PackedAxes axes_;
    Bitmap target_;
    std::unique_ptr<RowPipeline> pipeline_;
    std::int32_t nextRow_ = 0;
    std::size_t rowBytes_ = 0;           // 3 bytes per source pixel
    std::vector<std::uint8_t> scratch_;  // rows no target row needs, or filtered at once
    std::unique_ptr<RowRelay> aside_;    // last: its thread uses the pipeline
};

}  // namespace brenvik
