/*
 * Turns packed 16-bit weights and 8-bit samples into finished channel bytes, one target line per
 * call, either across interleaved 3-byte pixels or down a set of rows. The two row filters hand
 * the line to the vector code of the requested path if the build holds it, and otherwise run
 * portable loops. Both directions add up wrapping 32-bit sums and divide only after the last tap,
 * through one shared quotient step. The portable pieces in detail also serve the AVX2 code, for
 * irregular entries and for bytes left over after its 32-byte blocks.
 */
#include "resample/FilterRows.h"

#include <algorithm>
#include <vector>

#include "resample/ChannelValue.h"

// The vector versions this build holds: AVX2 on x86 (chosen at run time), NEON on arm64.
#if defined(__x86_64__) || defined(__i386__)
#define BRENVIK_HAS_AVX2_PATH 1
#else
#define BRENVIK_HAS_AVX2_PATH 0
#endif
#if defined(__aarch64__)
#define BRENVIK_HAS_NEON_PATH 1
#else
// Defined as 0 rather than left undefined, because SimdPathAvailable also uses the value in an
// ordinary expression.
#define BRENVIK_HAS_NEON_PATH 0
#endif

namespace brenvik {

namespace {

// The limits and reciprocals hold four lanes per entry, laid out for the vector code, so entry i
// begins at i * 4. An irregular entry takes the exact integer division instead, which also copes
// with a weight sum of 0: a sum of 512 then gives 512 >> 8 = 2.
std::uint8_t Quotient(const PackedAxis& axis, std::size_t i, std::uint32_t sum) {
    const PackedEntry& entry = axis.entries[i];
    if (entry.regular) {
        return static_cast<std::uint8_t>(RegularQuotient(
            static_cast<std::int32_t>(sum), axis.limits[i * 4], axis.reciprocals[i * 4]));
    }
    return ChannelValue(sum, entry.weightSum);
}

const std::int16_t* WeightsOf(const PackedAxis& axis, std::size_t i) {
    return axis.weights.data() + i * static_cast<std::size_t>(axis.stride);
}

}  // namespace

bool Avx2Available() {
#if BRENVIK_HAS_AVX2_PATH
    // The processor is queried once; initialisation of a local static is thread-safe, so
    // concurrent first calls are fine.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool SimdPathAvailable(SimdPath path) {
    switch (path) {
        case SimdPath::Portable:
            return true;
        case SimdPath::Avx2:
            return Avx2Available();
        case SimdPath::Neon:
            return BRENVIK_HAS_NEON_PATH != 0;  // part of every arm64 processor
    }
    // Reached only by a value outside the enumerators.
    return false;
}

const char* SimdPathName(SimdPath path) {
    switch (path) {
        case SimdPath::Portable:
            return "Portable";
        case SimdPath::Avx2:
            return "Avx2";
        case SimdPath::Neon:
            return "Neon";
    }
    return "?";
}

SimdPath BestSimdPath() {
    if (SimdPathAvailable(SimdPath::Neon)) {
        return SimdPath::Neon;
    }
    return Avx2Available() ? SimdPath::Avx2 : SimdPath::Portable;
}

std::size_t HorizontalReadableBytes(const PackedAxis& axis) {
    // The AVX2 code loads 16 bytes for each group of 4 pixels (12 bytes), hence the 4 extra. A
    // stride wider than the line sets the size: with 5 source pixels and stride 8, loads at bytes
    // 0 and 12 end at 28 = 3 * 8 + 4, though the pixels fill only 15.
    return 3 * static_cast<std::size_t>(std::max(axis.sourceLength, axis.stride)) + 4;
}

namespace detail {

void FilterPixelHorizontally(const PackedAxis& axis, std::size_t i, const std::uint8_t* source,
                             std::uint8_t* target) {
    const PackedEntry& entry = axis.entries[i];
    const std::int16_t* weights = WeightsOf(axis, i);
    const std::uint8_t* pixel = source + 3 * static_cast<std::size_t>(entry.start);
    // Unsigned, so that sums wrap exactly as the channel lines' sums do.
    std::uint32_t blue = 0;
    std::uint32_t green = 0;
    std::uint32_t red = 0;
    for (std::int32_t t = 0; t < entry.span; ++t, pixel += 3) {
        // Widened with its sign before the conversion: weight -3 becomes 2^32 - 3, and times 10 it
        // wraps to 2^32 - 30, which reads back as -30.
        const auto w = static_cast<std::uint32_t>(static_cast<std::int32_t>(weights[t]));
        blue += w * pixel[0];
        green += w * pixel[1];
        red += w * pixel[2];
    }
    std::uint8_t* out = target + 3 * i;
    out[0] = Quotient(axis, i, blue);
    out[1] = Quotient(axis, i, green);
    out[2] = Quotient(axis, i, red);
}

// Works column by column without a scratch line, so it can start anywhere: for 100 bytes the AVX2
// code does 0..95 and passes first = 96.
void FilterBytesVertically(const PackedAxis& axis, std::int32_t y, const std::uint8_t* const* rows,
                           std::size_t first, std::size_t rowBytes, std::uint8_t* target) {
    const auto i = static_cast<std::size_t>(y);
    const PackedEntry& entry = axis.entries[i];
    const std::int16_t* weights = WeightsOf(axis, i);
    for (std::size_t x = first; x < rowBytes; ++x) {
        std::uint32_t sum = 0;
        for (std::int32_t t = 0; t < entry.span; ++t) {
            sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(weights[t])) *
                   rows[entry.start + t][x];
        }
        target[x] = Quotient(axis, i, sum);
    }
}

}  // namespace detail

void FilterRowHorizontally(const PackedAxis& axis, const std::uint8_t* source, std::uint8_t* target,
                           SimdPath path) {
#if BRENVIK_HAS_AVX2_PATH
    if (path == SimdPath::Avx2) {
        detail::FilterRowHorizontallyAvx2(axis, source, target);
        return;
    }
#endif
#if BRENVIK_HAS_NEON_PATH
    if (path == SimdPath::Neon) {
        detail::FilterRowHorizontallyNeon(axis, source, target);
        return;
    }
#endif
    // The portable version (callers check SimdPathAvailable before they choose a path).
    for (std::size_t i = 0; i < axis.entries.size(); ++i) {
        detail::FilterPixelHorizontally(axis, i, source, target);
    }
}

void FilterRowVertically(const PackedAxis& axis, std::int32_t y, const std::uint8_t* const* rows,
                         std::size_t rowBytes, std::uint8_t* target, SimdPath path) {
#if BRENVIK_HAS_AVX2_PATH
    if (path == SimdPath::Avx2) {
        detail::FilterRowVerticallyAvx2(axis, y, rows, rowBytes, target);
        return;
    }
#endif
#if BRENVIK_HAS_NEON_PATH
    if (path == SimdPath::Neon) {
        detail::FilterRowVerticallyNeon(axis, y, rows, rowBytes, target);
        return;
    }
#endif
    // Row by row into one line of sums, which the compiler can vectorise on its own.
    thread_local std::vector<std::uint32_t> sums;
    // The buffer outlives the call, so it must be zeroed for each target row; its capacity is
    // reused.
    sums.assign(rowBytes, 0);
    const auto i = static_cast<std::size_t>(y);
    const PackedEntry& entry = axis.entries[i];
    const std::int16_t* weights = WeightsOf(axis, i);
    for (std::int32_t t = 0; t < entry.span; ++t) {
        const auto w = static_cast<std::uint32_t>(static_cast<std::int32_t>(weights[t]));
        const std::uint8_t* row = rows[entry.start + t];
        for (std::size_t x = 0; x < rowBytes; ++x) {
            sums[x] += w * row[x];
        }
    }
    for (std::size_t x = 0; x < rowBytes; ++x) {
        // Clamping has to wait until here, since negative weights can take a partial sum out of
        // range and later taps bring it back.
        target[x] = Quotient(axis, i, sums[x]);
    }
}

}  // namespace brenvik
