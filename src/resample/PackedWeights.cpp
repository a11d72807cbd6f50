/*
 * Turns lists of weighted contributors into the packed 16-bit tables that the row filters read,
 * one axis at a time. Each target pixel's contributors are merged into a contiguous run of source
 * pixels, checked against the 16-bit range and padded to a common stride; the divisor data and a
 * second, SIMD-ordered copy of the weights follow from that. Finished axes are immutable and
 * shared through a small process-wide cache behind a mutex. A request for a pair of axes looks
 * there first and starts the parallel build when at least one is absent.
 */
#include "resample/PackedWeights.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "resample/ParallelRows.h"

namespace brenvik {

namespace {

// The weights stay 32 bits wide here so that a merged weight too large for 16 bits is still seen
// by FitsSixteenBits instead of being cut off.
struct Run {
    std::int32_t start = 0;
    std::vector<std::int32_t> weights;  // merged per source pixel
    std::uint32_t weightSum = 0;        // wraps like the sums of ApplyContributors
};

// Two passes: the first finds the lowest and highest pixel, the second adds the weights at their
// offsets. Contributors may therefore come in any order and repeat a pixel: pixels 0, 0, 1 with
// weights 10, 20, 200 give start 0, weights 30, 200 and sum 230. Pixels between them that nobody
// names keep weight 0. An entry without contributors gives an empty run, which becomes span 0.
Run MergeEntry(const TContributorEntry& entry) {
    Run run;
    if (entry.N <= 0) {
        return run;
    }
    std::int32_t first = entry.Contributors[0].Pixel;
    std::int32_t last = first;
    for (std::int32_t n = 0; n < entry.N; ++n) {
        first = std::min(first, entry.Contributors[n].Pixel);
        last = std::max(last, entry.Contributors[n].Pixel);
    }
    run.start = first;
    run.weights.assign(static_cast<std::size_t>(last - first) + 1, 0);
    for (std::int32_t n = 0; n < entry.N; ++n) {
        const TContributor& contributor = entry.Contributors[n];
        run.weights[static_cast<std::size_t>(contributor.Pixel - first)] += contributor.Weight;
        run.weightSum += static_cast<std::uint32_t>(contributor.Weight);
    }
    return run;
}

bool FitsSixteenBits(const Run& run) {
    return std::all_of(run.weights.begin(), run.weights.end(), [](std::int32_t w) {
        return w >= std::numeric_limits<std::int16_t>::min() &&
               w <= std::numeric_limits<std::int16_t>::max();
    });
}

// Stores each weight four times, once per channel lane, in groups of 16 values for four pixels. At
// position 6 the group is 1 and inGroup is 2, so the weight goes to offsets 24, 26, 28 and 30 of
// the entry.
void AddSimdLayout(PackedAxis& axis) {
    const std::size_t count = axis.entries.size();
    const std::size_t stride = static_cast<std::size_t>(axis.stride);
    axis.simdStarts.resize(count);
    axis.simdWeights.assign(count * stride * 4, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const PackedEntry& entry = axis.entries[i];
        // The SIMD loop reads `stride` pixels from simdStart on; moving the start left (with
        // zero weights in front) keeps that inside the line whenever the line is long enough.
        const std::int32_t simdStart =
            std::max(0, std::min(entry.start, axis.sourceLength - axis.stride));
        axis.simdStarts[i] = simdStart;
        // With 100 source pixels, stride 8 and an entry of span 5 at 95, simdStart is 92 and the
        // shift 3, so the weights take positions 3 to 7. On a line shorter than the stride
        // simdStart is 0 and the loop reads beyond the pixels, so the caller's buffer must be
        // padded.
        const std::int32_t shift = entry.start - simdStart;
        std::int16_t* groups = axis.simdWeights.data() + i * stride * 4;
        for (std::int32_t t = 0; t < entry.span; ++t) {
            const std::int32_t position = t + shift;  // < stride
            const std::int16_t w = axis.weights[i * stride + static_cast<std::size_t>(t)];
            const std::int32_t group = position / 4;
            const std::int32_t inGroup = position % 4;
            // Pixel 0 or 1 of a group pairs in the low half, 2 or 3 in the high half.
            std::int16_t* half = groups + group * 16 + (inGroup / 2) * 8;
            for (int channel = 0; channel < 4; ++channel) {
                half[channel * 2 + inGroup % 2] = w;
            }
        }
    }
}

}  // namespace

// Gives nothing as soon as one merged weight does not fit 16 bits.
std::optional<PackedAxis> PackAxis(const TContributorList& list, std::int32_t sourceLength) {
    std::vector<Run> runs;
    runs.reserve(list.size());
    std::size_t longest = 0;
    for (const TContributorEntry& entry : list) {
        runs.push_back(MergeEntry(entry));
        if (!FitsSixteenBits(runs.back())) {
            return std::nullopt;
        }
        longest = std::max(longest, runs.back().weights.size());
    }
    PackedAxis axis;
    axis.sourceLength = sourceLength;
    // Rounded up to whole groups of four: a longest run of 6 gives 8. The minimum of 4 holds even
    // when every run is empty.
    axis.stride = static_cast<std::int32_t>(std::max<std::size_t>(4, (longest + 3) / 4 * 4));
    const std::size_t stride = static_cast<std::size_t>(axis.stride);
    axis.entries.resize(runs.size());
    axis.weights.assign(runs.size() * stride, 0);
    // One entry more than there are runs, because the SIMD loops load two entries at a time and an
    // odd last one would otherwise read past the end.
    axis.limits.assign((runs.size() + 1) * 4, 0);
    axis.reciprocals.assign((runs.size() + 1) * 4, 0.0f);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        PackedEntry& entry = axis.entries[i];
        entry.start = run.start;
        entry.span = static_cast<std::int32_t>(run.weights.size());
        entry.weightSum = static_cast<std::int32_t>(run.weightSum);
        // A sum that is zero, or negative after wrapping, is not regular. Such an entry keeps
        // limit and reciprocal 0, so the SIMD quotient is 0 until the scalar filter overwrites it.
        entry.regular = entry.weightSum > 0 && entry.weightSum <= kMaxRegularWeightSum;
        std::copy(run.weights.begin(), run.weights.end(), axis.weights.begin() + i * stride);
        if (entry.regular) {
            // Capping here loses nothing, since quotients above 255 end as 255 anyway: for
            // weightSum 256 the limit is 65536, whose quotient 256 is then cut to 255.
            std::fill_n(axis.limits.begin() + i * 4, 4, 256 * entry.weightSum);
            std::fill_n(axis.reciprocals.begin() + i * 4, 4,
                        1.0f / static_cast<float>(entry.weightSum));
        }
    }
    // Must come last: it reads the stride, the entries and the weights filled in above.
    AddSimdLayout(axis);
    return axis;
}

namespace {

// The packed lists of the last few axes. A batch resizes picture after picture of the same
// size, and building a list (two extended-precision sines per weight) costs more than
// filtering with it.
class AxisCache {
  public:
    // The list when it is built already, else nothing.
    std::shared_ptr<const PackedAxis> Find(std::int32_t sourceLength, std::int32_t targetLength,
                                           KernelFunction kernel, float radius) {
        const Key key{sourceLength, targetLength, kernel, radius};
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [cached, axis] : entries_) {
            if (cached == key) {
                return axis;
            }
        }
        return nullptr;
    }

    // The list is built without holding the lock, so the two axes of a picture can be built at the
    // same time. Two callers that miss the same key may both build and insert it; the copies are
    // equal and Find returns the first.
    std::shared_ptr<const PackedAxis> Get(std::int32_t sourceLength, std::int32_t targetLength,
                                          KernelFunction kernel, float radius) {
        if (auto axis = Find(sourceLength, targetLength, kernel, radius)) {
            return axis;
        }
        const Key key{sourceLength, targetLength, kernel, radius};
        const TContributorList list = BuildContributors(
            sourceLength, targetLength, AxisScale(sourceLength, targetLength), kernel, radius);
        std::optional<PackedAxis> packed = PackAxis(list, sourceLength);
        if (!packed) {
            // Weights beyond 16 bits would take a kernel far larger than Lanczos3's.
            throw std::logic_error("PackedAxesFor: the kernel's weights do not fit 16 bits");
        }
        auto axis = std::make_shared<const PackedAxis>(std::move(*packed));
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= kCapacity) {
            // Drops the entry inserted first, even if it was used recently, as a hit does not
            // reorder the list. Callers that still hold the axis keep it alive through their
            // shared_ptr.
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

PackedAxes PackedAxesFor(std::int32_t sourceWidth, std::int32_t sourceHeight,
                         std::int32_t targetWidth, std::int32_t targetHeight, KernelFunction kernel,
                         float radius, int threads) {
    PackedAxes axes;
    AxisCache& cache = SharedAxisCache();
    axes.horizontal = cache.Find(sourceWidth, targetWidth, kernel, radius);
    axes.vertical = cache.Find(sourceHeight, targetHeight, kernel, radius);
    if (axes.horizontal && axes.vertical) {
        return axes;  // a batch's pictures of one size start no thread for their lists
    }
    // The two lists are independent: one per thread.
    ForEachRowShare(2, threads, [&](std::int32_t begin, std::int32_t end) {
        // A share may cover one axis or both, depending on the threads. Each index writes its own
        // member of axes, so the shares need no lock between them, and Get returns an axis that
        // was already cached without building it again.
        for (std::int32_t n = begin; n < end; ++n) {
            if (n == 0) {
                axes.horizontal = SharedAxisCache().Get(sourceWidth, targetWidth, kernel, radius);
            } else {
                axes.vertical = SharedAxisCache().Get(sourceHeight, targetHeight, kernel, radius);
            }
        }
    });
    return axes;
}

}  // namespace brenvik
