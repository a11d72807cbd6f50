#include "resample/TurnedStreamResampler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "resample/Kernel.h"
#include "resample/ParallelRows.h"

namespace brenvik {

namespace {

constexpr std::size_t kAsideRows = 32;
constexpr std::size_t kAsideWakeRows = 16;

// The stored rows an axis's entries need at once, when the rows arrive from the left (or,
// fromRight, from the right) and each entry is emitted as soon as it and every entry before it
// in that order can be.
std::size_t RingRowsFor(const PackedAxis& axis, bool fromRight) {
    std::int32_t ring = 1;
    std::int32_t edge = fromRight ? axis.sourceLength : 0;  // the arrived side's far end
    const auto visit = [&](const PackedEntry& entry) {
        if (entry.span == 0) {
            return;
        }
        if (fromRight) {
            edge = std::min(edge, entry.start);
            ring = std::max(ring, entry.start + entry.span - edge);
        } else {
            edge = std::max(edge, entry.start + entry.span);
            ring = std::max(ring, edge - entry.start);
        }
    };
    if (fromRight) {
        std::for_each(axis.entries.rbegin(), axis.entries.rend(), visit);
    } else {
        std::for_each(axis.entries.begin(), axis.entries.end(), visit);
    }
    return static_cast<std::size_t>(ring);
}

// Reverses the order of the 3-byte pixels of a row.
void ReversePixels(std::uint8_t* row, std::size_t pixels) {
    for (std::size_t a = 0, b = pixels - 1; a < b; ++a, --b) {
        std::swap_ranges(row + 3 * a, row + 3 * a + 3, row + 3 * b);
    }
}

}  // namespace

TurnedStreamResampler::TurnedStreamResampler(std::int32_t storedWidth, std::int32_t storedHeight,
                                             bool columnsFromRight, bool rowsFromBottom,
                                             std::int32_t width, std::int32_t height,
                                             SimdPath path, bool filterAside)
    : path_(path),
      uprightWidth_(storedHeight),
      uprightHeight_(storedWidth),
      fromRight_(columnsFromRight),
      fromBottom_(rowsFromBottom),
      rowBytes_(3 * static_cast<std::size_t>(std::max(storedWidth, 0))) {
    if (storedWidth < 1 || storedHeight < 1 || width < 1 || height < 1) {
        throw std::invalid_argument("TurnedStreamResampler: sizes must be at least 1");
    }
    if (path == SimdPath::Avx2 && !Avx2Available()) {
        throw std::invalid_argument("TurnedStreamResampler: this processor has no AVX2");
    }
    axes_ = PackedAxesFor(uprightWidth_, uprightHeight_, width, height, Lanczos3Kernel,
                          kLanczos3DefaultRadius, DefaultThreadCount());
    target_.SetPixelFormat(PixelFormat::Rgb24);
    target_.SetSize(width, height);
    ringRows_ = RingRowsFor(*axes_.horizontal, fromRight_);
    // Four spare bytes keep each row apart from its neighbour in memory, as the pipeline's.
    ring_.assign(ringRows_ * (rowBytes_ + 4), 0);
    columns_.assign(static_cast<std::size_t>(uprightWidth_), nullptr);
    column_.assign(std::max(rowBytes_, HorizontalReadableBytes(*axes_.vertical)) + 4, 0);
    targetColumn_.assign(3 * static_cast<std::size_t>(height) + 4, 0);
    EmitReadyColumns();  // columns without contributors need no rows
    if (filterAside) {
        aside_ = std::make_unique<RowRelay>(rowBytes_, kAsideRows, kAsideWakeRows,
                                            [this](const std::uint8_t* row) { Consume(row); });
    }
}

TurnedStreamResampler::~TurnedStreamResampler() = default;

std::uint8_t* TurnedStreamResampler::NextRowBuffer() {
    if (aside_) {
        if (std::uint8_t* slot = aside_->Slot()) {
            return slot;
        }
        // After an error the row goes nowhere; TakeTarget reports the error.
    }
    if (scratch_.empty()) {
        scratch_.assign(rowBytes_, 0);
    }
    return scratch_.data();
}

void TurnedStreamResampler::PushRowBuffer() {
    if (aside_) {
        aside_->Commit();
    } else {
        Consume(scratch_.data());
    }
}

Bitmap TurnedStreamResampler::TakeTarget() {
    if (aside_) {
        aside_->Finish();
    }
    return std::move(target_);
}

void TurnedStreamResampler::Consume(const std::uint8_t* storedRow) {
    if (arrived_ >= uprightWidth_) {
        return;  // more rows than the picture has
    }
    std::uint8_t* slot = ring_.data() + (static_cast<std::size_t>(arrived_) % ringRows_) *
                                            (rowBytes_ + 4);
    std::memcpy(slot, storedRow, rowBytes_);
    const std::int32_t x = fromRight_ ? uprightWidth_ - 1 - arrived_ : arrived_;
    columns_[static_cast<std::size_t>(x)] = slot;
    ++arrived_;
    EmitReadyColumns();
}

bool TurnedStreamResampler::Ready(const PackedEntry& entry) const {
    if (entry.span == 0) {
        return true;
    }
    return fromRight_ ? entry.start >= uprightWidth_ - arrived_
                      : entry.start + entry.span <= arrived_;
}

void TurnedStreamResampler::EmitReadyColumns() {
    const std::vector<PackedEntry>& entries = axes_.horizontal->entries;
    const auto count = static_cast<std::int32_t>(entries.size());
    while (emitted_ < count) {
        const auto i = static_cast<std::size_t>(fromRight_ ? count - 1 - emitted_ : emitted_);
        if (!Ready(entries[i])) {
            return;
        }
        EmitColumn(i);
        ++emitted_;
    }
}

// Target column i: the horizontal pass's column i, filtered from the upright columns it spans,
// then its vertical pass along it.
void TurnedStreamResampler::EmitColumn(std::size_t i) {
    FilterRowVertically(*axes_.horizontal, static_cast<std::int32_t>(i), columns_.data(),
                        rowBytes_, column_.data(), path_);
    if (fromBottom_) {
        ReversePixels(column_.data(), static_cast<std::size_t>(uprightHeight_));
    }
    FilterRowHorizontally(*axes_.vertical, column_.data(), targetColumn_.data(), path_);
    for (std::int32_t y = 0; y < target_.Height(); ++y) {
        std::memcpy(target_.RowPointer(y) + 3 * i, targetColumn_.data() + 3 * y, 3);
    }
}

}  // namespace brenvik
