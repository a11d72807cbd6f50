#include "resample/StreamResampler.h"

#include <stdexcept>

#include "resample/ParallelRows.h"

namespace brenvik {

StreamResampler::StreamResampler(std::int32_t sourceWidth, std::int32_t sourceHeight,
                                 std::int32_t width, std::int32_t height, SimdPath path) {
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) {
        throw std::invalid_argument("StreamResampler: sizes must be at least 1");
    }
    if (path == SimdPath::Avx2 && !Avx2Available()) {
        throw std::invalid_argument("StreamResampler: this processor has no AVX2");
    }
    // The two lists are independent: one per thread (each is built once per size and kept).
    ForEachRowShare(2, DefaultThreadCount(), [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t n = begin; n < end; ++n) {
            if (n == 0) {
                horizontal_ =
                    PackedAxisFor(sourceWidth, width, Lanczos3Kernel, kLanczos3DefaultRadius);
            } else {
                vertical_ =
                    PackedAxisFor(sourceHeight, height, Lanczos3Kernel, kLanczos3DefaultRadius);
            }
        }
    });
    target_.SetPixelFormat(PixelFormat::Rgb24);
    target_.SetSize(width, height);
    if (horizontal_ && vertical_) {
        pipeline_ =
            std::make_unique<RowPipeline>(*horizontal_, *vertical_, 0, height, target_, path);
    }
}

StreamResampler::~StreamResampler() = default;

std::size_t StreamResampler::RowBufferBytes() const {
    return HorizontalReadableBytes(*horizontal_);
}

void StreamResampler::Push(const std::uint8_t* row) {
    if (nextRow_ >= pipeline_->FirstSourceRow() && nextRow_ < pipeline_->EndSourceRow()) {
        pipeline_->Push(row);
    }
    ++nextRow_;
}

}  // namespace brenvik
