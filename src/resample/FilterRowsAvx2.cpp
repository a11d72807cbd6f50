// The AVX2 versions of the two filters. Only these functions are compiled for AVX2; they
// run only when the processor reports it (BestSimdPath).

#include <immintrin.h>

#include <cstring>
#include <vector>

#include "resample/FilterRows.h"

namespace brenvik::detail {

namespace {

#define BRENVIK_AVX2 __attribute__((target("avx2")))

// RegularQuotient on eight sums at once: the same integer limits and the same two float
// roundings, so every lane equals the portable result.
BRENVIK_AVX2 inline __m256i Quotients(__m256i sums, __m256i limits, __m256 reciprocals) {
    sums = _mm256_min_epi32(_mm256_max_epi32(sums, _mm256_setzero_si256()), limits);
    const __m256 scaled =
        _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(sums), _mm256_set1_ps(0.5f)), reciprocals);
    return _mm256_min_epi32(_mm256_cvttps_epi32(scaled), _mm256_set1_epi32(255));
}

// The sixteen-bit pair (low, high) as one 32-bit lane value.
inline std::int32_t WeightPair(std::int16_t low, std::int16_t high) {
    return static_cast<std::int32_t>(
        static_cast<std::uint16_t>(low) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}

}  // namespace

BRENVIK_AVX2 void FilterRowHorizontallyAvx2(const PackedAxis& axis, const std::uint8_t* source,
                                            std::uint8_t* target) {
    const std::size_t count = axis.entries.size();
    const std::size_t groups = static_cast<std::size_t>(axis.stride) / 4;
    // Four pixels of 3 bytes, loaded into both halves, become the 16-bit channel pairs
    // B0 B1 G0 G1 R0 R1 0 0 (low half) and B2 B3 G2 G3 R2 R3 0 0 (high half).
    const __m256i pairs =
        _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,  //
                         6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
    for (std::size_t i = 0; i < count; i += 2) {
        // Two target pixels per step; an odd last one is computed twice and written once.
        const std::size_t j = i + 1 < count ? i + 1 : i;
        const std::uint8_t* pixelsA = source + 3 * static_cast<std::size_t>(axis.simdStarts[i]);
        const std::uint8_t* pixelsB = source + 3 * static_cast<std::size_t>(axis.simdStarts[j]);
        const auto* weightsA =
            reinterpret_cast<const __m256i*>(axis.simdWeights.data() + i * groups * 16);
        const auto* weightsB =
            reinterpret_cast<const __m256i*>(axis.simdWeights.data() + j * groups * 16);
        __m256i sumsA = _mm256_setzero_si256();
        __m256i sumsB = _mm256_setzero_si256();
        for (std::size_t g = 0; g < groups; ++g) {
            const __m256i a = _mm256_shuffle_epi8(
                _mm256_broadcastsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixelsA + 12 * g))),
                pairs);
            const __m256i b = _mm256_shuffle_epi8(
                _mm256_broadcastsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixelsB + 12 * g))),
                pairs);
            sumsA = _mm256_add_epi32(sumsA, _mm256_madd_epi16(a, _mm256_loadu_si256(weightsA + g)));
            sumsB = _mm256_add_epi32(sumsB, _mm256_madd_epi16(b, _mm256_loadu_si256(weightsB + g)));
        }
        // Halves added: B G R 0 of pixel i in the low half, of pixel j in the high half.
        const __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(sumsA, sumsB, 0x20),
                                              _mm256_permute2x128_si256(sumsA, sumsB, 0x31));
        // Entries i and i + 1 lie next to each other in limits and reciprocals (a spare
        // entry follows the last one).
        const __m256i q = Quotients(
            sums, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(axis.limits.data() + i * 4)),
            _mm256_loadu_ps(axis.reciprocals.data() + i * 4));
        const __m256i words = _mm256_packus_epi32(q, q);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const auto pixelI = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0));
        const auto pixelJ = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 4));
        std::memcpy(target + 3 * i, &pixelI, 3);
        if (!axis.entries[i].regular) {
            FilterPixelHorizontally(axis, i, source, target);
        }
        if (j != i) {
            std::memcpy(target + 3 * j, &pixelJ, 3);
            if (!axis.entries[j].regular) {
                FilterPixelHorizontally(axis, j, source, target);
            }
        }
    }
}

BRENVIK_AVX2 void FilterRowVerticallyAvx2(const PackedAxis& axis, std::int32_t y,
                                          const std::uint8_t* const* rows, std::size_t rowBytes,
                                          std::uint8_t* target) {
    const auto i = static_cast<std::size_t>(y);
    const PackedEntry& entry = axis.entries[i];
    if (!entry.regular) {
        FilterBytesVertically(axis, y, rows, 0, rowBytes, target);
        return;
    }
    // The taps in pairs of rows, each pair with its two weights in one 32-bit lane; an odd
    // last tap pairs with itself at weight 0.
    thread_local std::vector<std::int32_t> pairWeights;
    thread_local std::vector<const std::uint8_t*> pairRows;
    pairWeights.clear();
    pairRows.clear();
    const std::int16_t* weights = axis.weights.data() + i * static_cast<std::size_t>(axis.stride);
    for (std::int32_t t = 0; t < entry.span; t += 2) {
        const bool last = t + 1 == entry.span;
        pairWeights.push_back(WeightPair(weights[t], last ? std::int16_t{0} : weights[t + 1]));
        pairRows.push_back(rows[entry.start + t]);
        pairRows.push_back(rows[entry.start + (last ? t : t + 1)]);
    }
    const __m256i limits = _mm256_set1_epi32(axis.limits[i * 4]);
    const __m256 reciprocals = _mm256_set1_ps(axis.reciprocals[i * 4]);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t x = 0;
    for (; x + 32 <= rowBytes; x += 32) {
        // Lanes of the four sums, in byte numbers: 0-3|16-19, 4-7|20-23, 8-11|24-27,
        // 12-15|28-31; the two packs at the end restore the order 0-31.
        __m256i sums0 = zero;
        __m256i sums1 = zero;
        __m256i sums2 = zero;
        __m256i sums3 = zero;
        for (std::size_t p = 0; p < pairWeights.size(); ++p) {
            const __m256i a =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairRows[2 * p] + x));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairRows[2 * p + 1] + x));
            const __m256i w = _mm256_set1_epi32(pairWeights[p]);
            const __m256i low = _mm256_unpacklo_epi8(a, b);
            const __m256i high = _mm256_unpackhi_epi8(a, b);
            sums0 = _mm256_add_epi32(sums0, _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), w));
            sums1 = _mm256_add_epi32(sums1, _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), w));
            sums2 = _mm256_add_epi32(sums2, _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), w));
            sums3 = _mm256_add_epi32(sums3, _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), w));
        }
        const __m256i words01 = _mm256_packs_epi32(Quotients(sums0, limits, reciprocals),
                                                   Quotients(sums1, limits, reciprocals));
        const __m256i words23 = _mm256_packs_epi32(Quotients(sums2, limits, reciprocals),
                                                   Quotients(sums3, limits, reciprocals));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x),
                            _mm256_packus_epi16(words01, words23));
    }
    FilterBytesVertically(axis, y, rows, x, rowBytes, target);
}

}  // namespace brenvik::detail
