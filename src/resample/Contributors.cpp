#include "resample/Contributors.h"

#include <cmath>
#include <stdexcept>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "resample/Precision.h"

namespace brenvik {

namespace {

// The per-list quantities of BuildContributors. A reduction (scale < 1) stretches the
// kernel over 1 / scale source pixels and scales it down by the same factor, so that its
// weights still add up to about 256; an enlargement samples the kernel as it is.
struct Support {
    bool reduction = false;
    float halfWidth = 0.0f;           // w: reach of the kernel in source pixels, a single
    std::int64_t reservedLength = 0;  // room reserved for the contributors of one entry
};

Support SupportFor(float scale, float radius) {
    Support support;
    support.reduction = scale < 1.0f;
    // w = r / s, formed in extended and rounded to single once for the whole list.
    support.halfWidth =
        support.reduction ? (Extended(radius) / Extended(scale)).ToSingle() : radius;
    // Trunc(2w + 1) in extended: the number of whole source pixels within the support.
    // (Beyond the 64-bit range Trunc gives its end, which is past the limit as well.)
    const std::int64_t reserved = Trunc(Extended(2) * Extended(support.halfWidth) + Extended(1));
    // Contributor lists larger than a pixel block are refused before anything is allocated;
    // it also bounds the number of kernel evaluations.
    constexpr auto kLimit = static_cast<std::int64_t>(kMaxPixelBlockBytes / sizeof(TContributor));
    if (reserved > kLimit) {
        throw OutOfResourcesError();
    }
    support.reservedLength = reserved > 0 ? reserved : 0;
    return support;
}

// An exact double (a weight before rounding: far below 2^52) rounded to the nearest integer,
// ties to even: nearbyint follows the rounding mode, which this program leaves at its default.
double NearestInteger(double value) {
    return std::nearbyint(value);
}

// The weight of source index j for the target pixel centred at c (a single): the kernel
// sampled at the distance from the centre and rounded to 1/256.
std::int32_t WeightAt(const Support& support, float c, std::int64_t j, float scale,
                      KernelFunction kernel) {
    // c - j in extended (exact for every support the list limit allows with radius 3: a
    // single and an integer of at most 32 bits, within a few pixels of each other).
    const Extended distance = Extended::Difference(c, j);
    if (support.reduction) {
        // x = (c - j) * s: the product is formed in extended, then rounded once to single.
        const float x = (distance * Extended(scale)).ToSingle();
        // K(x) * s * 256 is exact in extended (24-bit by 24-bit significands, then a power
        // of two) and rounded once, to the nearest integer. It is as exact in double.
        const double product = static_cast<double>(kernel(x)) * static_cast<double>(scale) * 256;
        return static_cast<std::int32_t>(NearestInteger(product));
    }
    // x = c - j, rounded to single.
    const float x = distance.ToSingle();
    return static_cast<std::int32_t>(NearestInteger(static_cast<double>(kernel(x)) * 256));
}

TContributorEntry BuildEntry(std::int32_t i, std::int32_t sourceLength, float scale,
                             KernelFunction kernel, const Support& support) {
    TContributorEntry entry;
    entry.Contributors.reserve(static_cast<std::size_t>(support.reservedLength));
    // The centre i / s is a single; there is no half-pixel offset.
    const float c = (Extended(i) / Extended(scale)).ToSingle();
    // c - w and c + w are formed in extended (exact for the supports the list limit allows)
    // before they are rounded down and up.
    const Extended w(support.halfWidth);
    const std::int64_t first = Floor(Extended(c) - w);
    const std::int64_t last = Ceil(Extended(c) + w);
    for (std::int64_t j = first; j <= last; ++j) {
        const std::int32_t weight = WeightAt(support, c, j, scale, kernel);
        if (weight == 0) {
            continue;
        }
        // At most Trunc(2w + 1) whole numbers lie within w of the centre; the indices of
        // first..last beyond them have |x| of about 3, where Lanczos3 is 0 or rounds to
        // weight 0, so its entries never run out of room. The check keeps any other kernel
        // within the reserved length too.
        if (entry.N >= support.reservedLength) {
            continue;
        }
        entry.Contributors.push_back(TContributor{weight, Reflect(j, sourceLength)});
        ++entry.N;
    }
    return entry;
}

}  // namespace

float AxisScale(std::int32_t sourceLength, std::int32_t targetLength) {
    // The quotient of the two integers is formed in extended and rounded once to single.
    if (sourceLength == 1 || targetLength == 1) {
        return (Extended(targetLength) / Extended(sourceLength)).ToSingle();
    }
    return (Extended(targetLength - 1) / Extended(sourceLength - 1)).ToSingle();
}

std::int32_t Reflect(std::int64_t index, std::int32_t length) {
    if (length <= 1) {
        return 0;  // every index of a one-pixel line mirrors onto its only pixel
    }
    // Mirroring about pixel 0 (j -> -j) and then about the right boundary
    // (j -> 2 * length - 1 - j) shifts an index by 2 * length - 1, so the mirrored line
    // repeats with that period. Folding the index into one period and mirroring its upper
    // part gives the single reflection for every index within one line length of the edges.
    // When the source line is shorter than 3 pixels or the target line shorter than 4, the
    // support can reach farther; folding then gives what reflecting again and again until
    // the index is inside would give, in one step.
    const std::int64_t period = 2 * static_cast<std::int64_t>(length) - 1;
    std::int64_t folded = index % period;
    if (folded < 0) {
        folded += period;
    }
    return static_cast<std::int32_t>(folded < length ? folded : period - folded);
}

TContributorList BuildContributors(std::int32_t sourceLength, std::int32_t targetLength,
                                   float scale, KernelFunction kernel, float radius) {
    if (sourceLength < 1 || targetLength < 1 || !(scale > 0.0f) || !std::isfinite(scale) ||
        !(radius > 0.0f) || !std::isfinite(radius)) {
        throw std::invalid_argument(
            "BuildContributors: lengths, scale and radius must be positive");
    }
    const Support support = SupportFor(scale, radius);
    // Reserving the room of every entry must stay within bounds too. The product is below
    // 2^31 * 2^27 * 8, exact in 64 bits.
    const std::uint64_t listBytes = static_cast<std::uint64_t>(targetLength) *
                                    static_cast<std::uint64_t>(support.reservedLength) *
                                    sizeof(TContributor);
    if (listBytes > kMaxPixelBlockBytes) {
        throw OutOfResourcesError();
    }
    TContributorList list;
    list.reserve(static_cast<std::size_t>(targetLength));
    for (std::int32_t i = 0; i < targetLength; ++i) {
        list.push_back(BuildEntry(i, sourceLength, scale, kernel, support));
    }
    return list;
}

}  // namespace brenvik
