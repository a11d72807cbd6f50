// The two passes of the resampler, fast: the horizontal pass row by row over the
// interleaved pixels, the vertical pass one target row at a time from a ring of
// intermediate rows (RowPipeline.h), both on packed 16-bit weights (PackedWeights.h), and
// the target rows split between threads. Integer sums do not depend on the order of their
// additions, and the quotients are exact, so the bytes equal those of the straightforward
// passes in Resampler.cpp.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "resample/Resampler.h"
#include "resample/RowPipeline.h"

namespace brenvik {

namespace {

// The packed lists of the last few axes. A batch resizes picture after picture of the same
// size, and building a list (two extended-precision sines per weight) costs more than
// filtering with it.
class AxisCache {
  public:
    std::shared_ptr<const PackedAxis> Get(std::int32_t sourceLength, std::int32_t targetLength,
                                          KernelFunction kernel, float radius) {
        const Key key{sourceLength, targetLength, kernel, radius};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [cached, axis] : entries_) {
                if (cached == key) {
                    return axis;
                }
            }
        }
        const TContributorList list = BuildContributors(
            sourceLength, targetLength, AxisScale(sourceLength, targetLength), kernel, radius);
        std::optional<PackedAxis> packed = PackAxis(list, sourceLength);
        if (!packed) {
            return nullptr;
        }
        auto axis = std::make_shared<const PackedAxis>(std::move(*packed));
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= kCapacity) {
            entries_.erase(entries_.begin());
        }
        entries_.emplace_back(key, axis);
        return axis;
    }

  private:
    struct Key {
        std::int32_t sourceLength;
        std::int32_t targetLength;
        KernelFunction kernel;
        float radius;
        bool operator==(const Key&) const = default;
    };
    static constexpr std::size_t kCapacity = 4;
    std::mutex mutex_;
    std::vector<std::pair<Key, std::shared_ptr<const PackedAxis>>> entries_;
};

AxisCache& SharedAxisCache() {
    static AxisCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const PackedAxis> PackedAxisFor(std::int32_t sourceLength,
                                                std::int32_t targetLength, KernelFunction kernel,
                                                float radius) {
    return SharedAxisCache().Get(sourceLength, targetLength, kernel, radius);
}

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
    if (options.path == SimdPath::Avx2 && !Avx2Available()) {
        throw std::invalid_argument("ResampleTwoPass: this processor has no AVX2");
    }
    // The two lists are independent: one per thread.
    std::shared_ptr<const PackedAxis> axes[2];
    ForEachRowShare(2, options.threads, [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t n = begin; n < end; ++n) {
            axes[n] = n == 0 ? PackedAxisFor(sourceWidth, targetWidth, kernel, radius)
                             : PackedAxisFor(sourceHeight, targetHeight, kernel, radius);
        }
    });
    if (!axes[0] || !axes[1]) {
        // Weights beyond 16 bits come only from kernels other than Lanczos3.
        ReferenceResampleTwoPass(kernel, source, target, radius);
        return;
    }
    const PackedAxis& horizontal = *axes[0];
    const PackedAxis& vertical = *axes[1];

    // Each thread makes its share of the target rows from the source rows they need.
    ForEachRowShare(targetHeight, options.threads, [&](std::int32_t begin, std::int32_t end) {
        RowPipeline pipeline(horizontal, vertical, begin, end, target, options.path);
        PushSourceRows(pipeline, horizontal, source, options.path);
    });
}

bool ResampleFedRows(std::int32_t sourceWidth, std::int32_t sourceHeight, Bitmap& target,
                     const SourceRowFeed& feed) {
    const std::int32_t targetWidth = target.Width();
    const std::int32_t targetHeight = target.Height();
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 ||
        target.Format() != PixelFormat::Rgb24) {
        throw std::invalid_argument("ResampleFedRows: sizes must be at least 1, target Rgb24");
    }
    const SimdPath path = BestSimdPath();
    std::shared_ptr<const PackedAxis> axes[2];
    ForEachRowShare(2, DefaultThreadCount(), [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t n = begin; n < end; ++n) {
            axes[n] = n == 0 ? PackedAxisFor(sourceWidth, targetWidth, Lanczos3Kernel,
                                             kLanczos3DefaultRadius)
                             : PackedAxisFor(sourceHeight, targetHeight, Lanczos3Kernel,
                                             kLanczos3DefaultRadius);
        }
    });
    if (!axes[0] || !axes[1]) {
        return false;
    }
    const PackedAxis& horizontal = *axes[0];
    const PackedAxis& vertical = *axes[1];
    std::atomic<bool> fed = true;
    ForEachRowShare(targetHeight, DefaultThreadCount(), [&](std::int32_t begin, std::int32_t end) {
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
