#include "resample/RowPipeline.h"

#include <algorithm>
#include <cstring>

namespace brenvik {

RowPipeline::RowPipeline(const PackedAxis& horizontal, const PackedAxis& vertical,
                         std::int32_t firstTargetRow, std::int32_t endTargetRow, Bitmap& target,
                         SimdPath path)
    : RowPipeline(horizontal, vertical, firstTargetRow, endTargetRow, &target, nullptr, path) {}

RowPipeline::RowPipeline(const PackedAxis& horizontal, const PackedAxis& vertical,
                         std::int32_t firstTargetRow, std::int32_t endTargetRow,
                         TargetRowSink& sink, SimdPath path)
    : RowPipeline(horizontal, vertical, firstTargetRow, endTargetRow, nullptr, &sink, path) {}

RowPipeline::RowPipeline(const PackedAxis& horizontal, const PackedAxis& vertical,
                         std::int32_t firstTargetRow, std::int32_t endTargetRow, Bitmap* target,
                         TargetRowSink* sink, SimdPath path)
    : horizontal_(horizontal),
      vertical_(vertical),
      target_(target),
      sink_(sink),
      path_(path),
      nextTargetRow_(firstTargetRow),
      endTargetRow_(endTargetRow) {
    // Target row y is filtered once all rows up to the end of its run are in, and no target
    // row before it is pending: when `ready` rows have been pushed. The ring must still hold
    // the first row of its run then.
    firstSourceRow_ = vertical.sourceLength;
    std::int32_t ready = 0;
    std::int32_t ring = 1;
    for (std::int32_t y = firstTargetRow; y < endTargetRow; ++y) {
        const PackedEntry& entry = vertical.entries[static_cast<std::size_t>(y)];
        if (entry.span == 0) {
            continue;
        }
        firstSourceRow_ = std::min(firstSourceRow_, entry.start);
        ready = std::max(ready, entry.start + entry.span);
        ring = std::max(ring, ready - entry.start);
    }
    endSourceRow_ = ready;
    if (firstSourceRow_ > endSourceRow_) {
        firstSourceRow_ = endSourceRow_;  // only entries without contributors
    }
    pushed_ = firstSourceRow_;
    ringRows_ = static_cast<std::size_t>(ring);
    rowBytes_ = 3 * horizontal.entries.size();
    // Four spare bytes: the horizontal filter writes whole pixels only, but keeps the vertical
    // filter's rows apart from any neighbour in memory.
    ring_.assign(ringRows_ * (rowBytes_ + 4), 0);
    rows_.assign(static_cast<std::size_t>(vertical.sourceLength), nullptr);
    EmitReadyRows();  // rows without contributors need no source rows
}

void RowPipeline::Push(const std::uint8_t* row) {
    const auto k = static_cast<std::size_t>(pushed_);
    std::uint8_t* slot = ring_.data() + (k % ringRows_) * (rowBytes_ + 4);
    FilterRowHorizontally(horizontal_, row, slot, path_);
    rows_[k] = slot;
    ++pushed_;
    EmitReadyRows();
}

void RowPipeline::EmitReadyRows() {
    while (nextTargetRow_ < endTargetRow_) {
        const PackedEntry& entry = vertical_.entries[static_cast<std::size_t>(nextTargetRow_)];
        if (entry.span > 0 && entry.start + entry.span > pushed_) {
            return;
        }
        std::uint8_t* row = target_ != nullptr ? target_->RowPointer(nextTargetRow_)
                                               : sink_->RowBuffer(nextTargetRow_);
        FilterRowVertically(vertical_, nextTargetRow_, rows_.data(), rowBytes_, row, path_);
        if (sink_ != nullptr) {
            sink_->RowDone(nextTargetRow_);
        }
        ++nextTargetRow_;
    }
}

bool RowPipeline::SourceRowIsReadable(const PackedAxis& horizontal, std::int32_t k, SimdPath path) {
    return path == SimdPath::Portable || (k > 0 && horizontal.stride <= horizontal.sourceLength);
}

void PushSourceRows(RowPipeline& pipeline, const PackedAxis& horizontal, const Bitmap& source,
                    SimdPath path) {
    std::vector<std::uint8_t> padded;
    for (std::int32_t k = pipeline.FirstSourceRow(); k < pipeline.EndSourceRow(); ++k) {
        const std::uint8_t* row = source.RowPointer(k);
        if (!RowPipeline::SourceRowIsReadable(horizontal, k, path)) {
            padded.assign(HorizontalReadableBytes(horizontal), 0);
            std::memcpy(padded.data(), row, 3 * static_cast<std::size_t>(source.Width()));
            row = padded.data();
        }
        pipeline.Push(row);
    }
}

}  // namespace brenvik
