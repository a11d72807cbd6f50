/*
 * Resamples an image whose rows come in order, passing over those outside the range the pipeline
 * needs. A needed row is filtered at once on the caller's thread or, with a relay, placed in a
 * ring slot and filtered on the relay's thread. nextRow_ is touched by the caller's side alone,
 * and the pipeline's row range is fixed at construction, so the caller can test it while the other
 * thread filters.
 */
#include "resample/StreamResampler.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "resample/ParallelRows.h"

namespace brenvik {

namespace {

// The ring between the caller and the filtering thread, and how often that thread is woken.
constexpr std::size_t kAsideRows = 32;
// Half the ring: when the thread is woken, the caller still has 16 free slots before it must wait.
constexpr std::size_t kAsideWakeRows = 16;

}  // namespace

StreamResampler::StreamResampler(std::int32_t sourceWidth, std::int32_t sourceHeight,
                                 std::int32_t width, std::int32_t height, SimdPath path,
                                 bool filterAside, TargetRowSink* sink) {
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) {
        throw std::invalid_argument("StreamResampler: sizes must be at least 1");
    }
    if (!SimdPathAvailable(path)) {
        throw std::invalid_argument(std::string("StreamResampler: this processor cannot run the ") +
                                    SimdPathName(path) + " path");
    }
    axes_ = PackedAxesFor(sourceWidth, sourceHeight, width, height, Lanczos3Kernel,
                          kLanczos3DefaultRadius, DefaultThreadCount());
    const PackedAxis& horizontal = *axes_.horizontal;
    const PackedAxis& vertical = *axes_.vertical;
    if (sink != nullptr) {
        pipeline_ = std::make_unique<RowPipeline>(horizontal, vertical, 0, height, *sink, path);
    } else {
        target_.SetPixelFormat(PixelFormat::Rgb24);
        target_.SetSize(width, height);
        pipeline_ = std::make_unique<RowPipeline>(horizontal, vertical, 0, height, target_, path);
    }
    rowBytes_ = 3 * static_cast<std::size_t>(sourceWidth);
    // Slots are RowBufferBytes long rather than rowBytes_, because the horizontal filter may read
    // past the last pixel.
    if (filterAside) {
        aside_ =
            std::make_unique<RowRelay>(RowBufferBytes(), kAsideRows, kAsideWakeRows,
                                       [this](const std::uint8_t* row) { pipeline_->Push(row); });
    }
}

// aside_ is declared last and so destroyed first: its thread has been joined before pipeline_ and
// target_ go.
StreamResampler::~StreamResampler() = default;

Bitmap StreamResampler::TakeTarget() {
    // The relay's thread may still be writing into target_ until this returns.
    Finish();
    return std::move(target_);
}

void StreamResampler::Finish() {
    if (aside_) {
        aside_->Finish();
    }
}

std::size_t StreamResampler::RowBufferBytes() const {
    return HorizontalReadableBytes(*axes_.horizontal);
}

bool StreamResampler::NextRowNeeded() const {
    return nextRow_ >= pipeline_->FirstSourceRow() && nextRow_ < pipeline_->EndSourceRow();
}

void StreamResampler::Push(const std::uint8_t* row) {
    if (!aside_ || !NextRowNeeded()) {
        if (NextRowNeeded()) {
            pipeline_->Push(row);
        }
        ++nextRow_;
        return;
    }
    // Copies the pixels only; the slot itself provides the extra readable bytes.
    std::memcpy(NextRowBuffer(), row, rowBytes_);
    PushRowBuffer();
}

std::uint8_t* StreamResampler::NextRowBuffer() {
    if (aside_ && NextRowNeeded()) {
        if (std::uint8_t* slot = aside_->Slot()) {
            return slot;
        }
        // After an error the row goes nowhere; Finish reports the error.
    }
    if (scratch_.empty()) {
        scratch_.assign(RowBufferBytes(), 0);
    }
    return scratch_.data();
}

void StreamResampler::PushRowBuffer() {
    // Asked before nextRow_ moves on: with EndSourceRow at 10, row 9 is needed, but after the
    // increment the answer would be no.
    const bool needed = NextRowNeeded();
    ++nextRow_;
    if (!needed) {
        return;
    }
    if (!aside_) {
        pipeline_->Push(scratch_.data());
        return;
    }
    aside_->Commit();
}

}  // namespace brenvik
