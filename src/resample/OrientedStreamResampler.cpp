#include "resample/OrientedStreamResampler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "resample/Kernel.h"
#include "resample/ParallelRows.h"

namespace brenvik {

namespace {

constexpr std::size_t kAsideRows = 32;
constexpr std::size_t kAsideWakeRows = 16;

// The lines an axis's entries need at once when the lines arrive from its start (or,
// fromFarEnd, from its end) and each entry is emitted as soon as it and every entry before it
// in that order can be.
std::size_t RingLinesFor(const PackedAxis& axis, bool fromFarEnd) {
    std::int32_t ring = 1;
    std::int32_t edge = fromFarEnd ? axis.sourceLength : 0;  // the far end of what has arrived
    const auto visit = [&](const PackedEntry& entry) {
        if (entry.span == 0) {
            return;
        }
        if (fromFarEnd) {
            edge = std::min(edge, entry.start);
            ring = std::max(ring, entry.start + entry.span - edge);
        } else {
            edge = std::max(edge, entry.start + entry.span);
            ring = std::max(ring, edge - entry.start);
        }
    };
    if (fromFarEnd) {
        std::for_each(axis.entries.rbegin(), axis.entries.rend(), visit);
    } else {
        std::for_each(axis.entries.begin(), axis.entries.end(), visit);
    }
    return static_cast<std::size_t>(ring);
}

// Reverses the order of the 3-byte pixels of a line.
void ReversePixels(std::uint8_t* line, std::size_t pixels) {
    for (std::size_t a = 0, b = pixels - 1; a < b; ++a, --b) {
        std::swap_ranges(line + 3 * a, line + 3 * a + 3, line + 3 * b);
    }
}

// Copies a line of 3-byte pixels in the reverse order.
void CopyReversed(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    const std::uint8_t* pixel = from + 3 * pixels;
    for (std::size_t i = 0; i < pixels; ++i, to += 3) {
        pixel -= 3;
        to[0] = pixel[0];
        to[1] = pixel[1];
        to[2] = pixel[2];
    }
}

}  // namespace

StoredRowLayout RowLayoutOf(int orientation) {
    switch (orientation) {
        case 2:  // mirrored left to right
            return {false, false, true};
        case 3:  // turned 180 degrees
            return {false, true, true};
        case 4:  // mirrored top to bottom
            return {false, true, false};
        case 5:  // transposed: row r is column r, top down
            return {true, false, false};
        case 6:  // turned clockwise to be upright: row r is column W - 1 - r, top down
            return {true, true, false};
        case 7:  // transverse
            return {true, true, true};
        default:  // 8, turned counter-clockwise: row r is column r, bottom up
            return {true, false, true};
    }
}

OrientedStreamResampler::OrientedStreamResampler(std::int32_t storedWidth,
                                                 std::int32_t storedHeight, StoredRowLayout layout,
                                                 std::int32_t width, std::int32_t height,
                                                 SimdPath path, bool filterAside)
    : path_(path),
      layout_(layout),
      uprightHeight_(layout.columns ? storedWidth : storedHeight),
      arrivals_(storedHeight),
      storedRowBytes_(3 * static_cast<std::size_t>(std::max(storedWidth, 0))) {
    if (storedWidth < 1 || storedHeight < 1 || width < 1 || height < 1) {
        throw std::invalid_argument("OrientedStreamResampler: sizes must be at least 1");
    }
    if (!SimdPathAvailable(path)) {
        throw std::invalid_argument(
            std::string("OrientedStreamResampler: this processor cannot run the ") +
            SimdPathName(path) + " path");
    }
    const std::int32_t uprightWidth = layout.columns ? storedHeight : storedWidth;
    axes_ = PackedAxesFor(uprightWidth, uprightHeight_, width, height, Lanczos3Kernel,
                          kLanczos3DefaultRadius, DefaultThreadCount());
    target_.SetPixelFormat(PixelFormat::Rgb24);
    target_.SetSize(width, height);
    ringRows_ = RingLinesFor(ArrivalAxis(), layout.fromFarEnd);
    // Four spare bytes keep each line apart from its neighbour in memory, as the pipeline's.
    slotBytes_ = layout.columns ? storedRowBytes_ : 3 * static_cast<std::size_t>(width);
    ring_.assign(ringRows_ * (slotBytes_ + 4), 0);
    lines_.assign(static_cast<std::size_t>(arrivals_), nullptr);
    const std::size_t readable = layout.columns ? HorizontalReadableBytes(*axes_.vertical)
                                                : HorizontalReadableBytes(*axes_.horizontal);
    line_.assign(std::max(storedRowBytes_, readable) + 4, 0);
    targetColumn_.assign(3 * static_cast<std::size_t>(height) + 4, 0);
    EmitReady();  // lines without contributors need no rows
    if (filterAside) {
        aside_ = std::make_unique<RowRelay>(storedRowBytes_, kAsideRows, kAsideWakeRows,
                                            [this](const std::uint8_t* row) { Consume(row); });
    }
}

OrientedStreamResampler::~OrientedStreamResampler() = default;

const PackedAxis& OrientedStreamResampler::ArrivalAxis() const {
    return layout_.columns ? *axes_.horizontal : *axes_.vertical;
}

std::uint8_t* OrientedStreamResampler::NextRowBuffer() {
    if (aside_) {
        if (std::uint8_t* slot = aside_->Slot()) {
            return slot;
        }
        // After an error the row goes nowhere; TakeTarget reports the error.
    }
    if (scratch_.empty()) {
        scratch_.assign(storedRowBytes_, 0);
    }
    return scratch_.data();
}

void OrientedStreamResampler::PushRowBuffer() {
    if (aside_) {
        aside_->Commit();
    } else {
        Consume(scratch_.data());
    }
}

Bitmap OrientedStreamResampler::TakeTarget() {
    if (aside_) {
        aside_->Finish();
    }
    return std::move(target_);
}

void OrientedStreamResampler::Consume(const std::uint8_t* storedRow) {
    if (arrived_ >= arrivals_) {
        return;  // more rows than the picture has
    }
    std::uint8_t* slot =
        ring_.data() + (static_cast<std::size_t>(arrived_) % ringRows_) * (slotBytes_ + 4);
    if (layout_.columns) {
        std::memcpy(slot, storedRow, storedRowBytes_);
    } else {
        if (layout_.reversed) {
            CopyReversed(storedRow, line_.data(), storedRowBytes_ / 3);
        } else {
            std::memcpy(line_.data(), storedRow, storedRowBytes_);
        }
        FilterRowHorizontally(*axes_.horizontal, line_.data(), slot, path_);
    }
    const std::int32_t k = layout_.fromFarEnd ? arrivals_ - 1 - arrived_ : arrived_;
    lines_[static_cast<std::size_t>(k)] = slot;
    ++arrived_;
    EmitReady();
}

bool OrientedStreamResampler::Ready(const PackedEntry& entry) const {
    if (entry.span == 0) {
        return true;
    }
    return layout_.fromFarEnd ? entry.start >= arrivals_ - arrived_
                              : entry.start + entry.span <= arrived_;
}

void OrientedStreamResampler::EmitReady() {
    const std::vector<PackedEntry>& entries = ArrivalAxis().entries;
    const auto count = static_cast<std::int32_t>(entries.size());
    while (emitted_ < count) {
        const auto i =
            static_cast<std::size_t>(layout_.fromFarEnd ? count - 1 - emitted_ : emitted_);
        if (!Ready(entries[i])) {
            return;
        }
        if (layout_.columns) {
            EmitColumn(i);
        } else {
            EmitRow(i);
        }
        ++emitted_;
    }
}

// Target row i: the vertical pass over the horizontally filtered rows it spans.
void OrientedStreamResampler::EmitRow(std::size_t i) {
    FilterRowVertically(*axes_.vertical, static_cast<std::int32_t>(i), lines_.data(), slotBytes_,
                        target_.RowPointer(static_cast<std::int32_t>(i)), path_);
}

// Target column i: the horizontal pass's column i, filtered from the upright columns it spans,
// then its vertical pass along it.
void OrientedStreamResampler::EmitColumn(std::size_t i) {
    FilterRowVertically(*axes_.horizontal, static_cast<std::int32_t>(i), lines_.data(),
                        storedRowBytes_, line_.data(), path_);
    if (layout_.reversed) {
        ReversePixels(line_.data(), static_cast<std::size_t>(uprightHeight_));
    }
    FilterRowHorizontally(*axes_.vertical, line_.data(), targetColumn_.data(), path_);
    for (std::int32_t y = 0; y < target_.Height(); ++y) {
        std::memcpy(target_.RowPointer(y) + 3 * i, targetColumn_.data() + 3 * y, 3);
    }
}

}  // namespace brenvik
