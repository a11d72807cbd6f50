// The two passes of the resampler, fast: the horizontal pass row by row over the
// interleaved pixels, the vertical pass one target row at a time from a ring of
// intermediate rows (RowPipeline.h), both on packed 16-bit weights (PackedWeights.h), and
// the target rows split between threads. Integer sums do not depend on the order of their
// additions, and the quotients are exact, so the bytes equal those of the straightforward
// passes in reference/ReferencePasses.cpp.

#include <atomic>
#include <stdexcept>
#include <string>

#include "resample/Resampler.h"
#include "resample/RowPipeline.h"

namespace brenvik {

void ResampleTwoPass(KernelFunction kernel, const Bitmap& source, Bitmap& target, float radius,
                     const ResampleRunOptions& options) {
    const std::int32_t sourceWidth = source.Width();
    const std::int32_t sourceHeight = source.Height();
    const std::int32_t targetWidth = target.Width();
    const std::int32_t targetHeight = target.Height();
    if (sourceWidth == 0 || sourceHeight == 0 || targetWidth == 0 || targetHeight == 0) {
        return;
    }
    if (source.Format() != PixelFormat::Rgb24 || target.Format() != PixelFormat::Rgb24) {
        throw std::invalid_argument("ResampleTwoPass: source and target must be Rgb24");
    }
    if (!SimdPathAvailable(options.path)) {
        throw std::invalid_argument(std::string("ResampleTwoPass: this processor cannot run the ") +
                                    SimdPathName(options.path) + " path");
    }
    const PackedAxes axes = PackedAxesFor(sourceWidth, sourceHeight, targetWidth, targetHeight,
                                          kernel, radius, options.threads);
    const PackedAxis& horizontal = *axes.horizontal;
    const PackedAxis& vertical = *axes.vertical;

    // Each thread makes its share of the target rows from the source rows they need.
    ForEachRowShare(targetHeight, options.threads, [&](std::int32_t begin, std::int32_t end) {
        RowPipeline pipeline(horizontal, vertical, begin, end, target, options.path);
        PushSourceRows(pipeline, horizontal, source, options.path);
    });
}

bool ResampleFedRows(std::int32_t sourceWidth, std::int32_t sourceHeight, Bitmap& target,
                     const SourceRowFeed& feed, int threads) {
    const std::int32_t targetWidth = target.Width();
    const std::int32_t targetHeight = target.Height();
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 ||
        target.Format() != PixelFormat::Rgb24) {
        throw std::invalid_argument("ResampleFedRows: sizes must be at least 1, target Rgb24");
    }
    const SimdPath path = BestSimdPath();
    const PackedAxes axes = PackedAxesFor(sourceWidth, sourceHeight, targetWidth, targetHeight,
                                          Lanczos3Kernel, kLanczos3DefaultRadius, threads);
    const PackedAxis& horizontal = *axes.horizontal;
    const PackedAxis& vertical = *axes.vertical;
    std::atomic<bool> fed = true;
    ForEachRowShare(targetHeight, threads, [&](std::int32_t begin, std::int32_t end) {
        RowPipeline pipeline(horizontal, vertical, begin, end, target, path);
        const bool whole = feed(pipeline.FirstSourceRow(), pipeline.EndSourceRow(),
                                HorizontalReadableBytes(horizontal),
                                [&](const std::uint8_t* row) { pipeline.Push(row); });
        if (!whole) {
            fed = false;
        }
    });
    return fed;
}

void ResampleTwoPass(KernelFunction kernel, const Bitmap& source, Bitmap& target, float radius) {
    ResampleTwoPass(kernel, source, target, radius, ResampleRunOptions{});
}

}  // namespace brenvik
