// The NEON versions of the two filters, the arm64 twins of FilterRowsAvx2.cpp: the same
// packed weights, the same integer sums (32-bit, wrapping as the portable ones do; their
// order does not change them) and the same quotient, lane by lane, as RegularQuotient.
// Only arm64 builds compile this file; every arm64 processor has NEON.

#include <arm_neon.h>

#include <cstring>

#include "resample/FilterRows.h"

namespace brenvik::detail {

namespace {

// RegularQuotient on four sums: the same limits, the same int-to-float conversion (exact:
// the limited sums stay below 2^24), the same two float roundings - an addition, then a
// multiplication, never fused - and the same truncation toward zero.
inline int32x4_t Quotients(int32x4_t sums, int32x4_t limits, float32x4_t reciprocals) {
    sums = vminq_s32(vmaxq_s32(sums, vdupq_n_s32(0)), limits);
    const float32x4_t scaled =
        vmulq_f32(vaddq_f32(vcvtq_f32_s32(sums), vdupq_n_f32(0.5f)), reciprocals);
    return vminq_s32(vcvtq_s32_f32(scaled), vdupq_n_s32(255));
}

// The B, G, R sums (and a zero lane) of one target pixel from its simd layout: per group of
// four pixels (12 bytes, loaded as 16), the channel pairs B0 B1 G0 G1 R0 R1 0 0 and
// B2 B3 G2 G3 R2 R3 0 0 against their weights w0 w1 ... and w2 w3 ..., as the AVX2 version
// arranges them (its shuffle pattern works for the table lookup too: an index of 16 or more
// gives 0).
inline int32x4_t PixelSums(const std::uint8_t* pixels, const std::int16_t* weights,
                           std::size_t groups, uint8x16_t lowPairs, uint8x16_t highPairs) {
    int32x4_t pairsBG = vdupq_n_s32(0);  // B B G G
    int32x4_t pairsR = vdupq_n_s32(0);   // R R 0 0
    for (std::size_t g = 0; g < groups; ++g) {
        const uint8x16_t bytes = vld1q_u8(pixels + 12 * g);
        const int16x8_t low = vreinterpretq_s16_u8(vqtbl1q_u8(bytes, lowPairs));
        const int16x8_t high = vreinterpretq_s16_u8(vqtbl1q_u8(bytes, highPairs));
        const int16x8_t weightsLow = vld1q_s16(weights + 16 * g);
        const int16x8_t weightsHigh = vld1q_s16(weights + 16 * g + 8);
        pairsBG = vmlal_s16(pairsBG, vget_low_s16(low), vget_low_s16(weightsLow));
        pairsR = vmlal_high_s16(pairsR, low, weightsLow);
        pairsBG = vmlal_s16(pairsBG, vget_low_s16(high), vget_low_s16(weightsHigh));
        pairsR = vmlal_high_s16(pairsR, high, weightsHigh);
    }
    // Neighbouring lanes added: B, G, R, 0.
    return vpaddq_s32(pairsBG, pairsR);
}

}  // namespace

void FilterRowHorizontallyNeon(const PackedAxis& axis, const std::uint8_t* source,
                               std::uint8_t* target) {
    const std::size_t count = axis.entries.size();
    const std::size_t groups = static_cast<std::size_t>(axis.stride) / 4;
    // Bytes 0..11 of a group are B0 G0 R0 B1 G1 R1 B2 G2 R2 B3 G3 R3; little-endian 16-bit
    // lanes take a byte and a zero (index 255).
    static const std::uint8_t kLow[16] = {0, 255, 3, 255, 1,   255, 4,   255,
                                          2, 255, 5, 255, 255, 255, 255, 255};
    static const std::uint8_t kHigh[16] = {6, 255, 9,  255, 7,   255, 10,  255,
                                           8, 255, 11, 255, 255, 255, 255, 255};
    const uint8x16_t lowPairs = vld1q_u8(kLow);
    const uint8x16_t highPairs = vld1q_u8(kHigh);
    for (std::size_t i = 0; i < count; i += 2) {
        // Two target pixels per step; an odd last one is computed twice and written once.
        const std::size_t j = i + 1 < count ? i + 1 : i;
        const int32x4_t sumsI =
            PixelSums(source + 3 * static_cast<std::size_t>(axis.simdStarts[i]),
                      axis.simdWeights.data() + i * groups * 16, groups, lowPairs, highPairs);
        const int32x4_t sumsJ =
            PixelSums(source + 3 * static_cast<std::size_t>(axis.simdStarts[j]),
                      axis.simdWeights.data() + j * groups * 16, groups, lowPairs, highPairs);
        // Entries i and i + 1 lie next to each other in limits and reciprocals (a spare
        // entry follows the last one).
        const int32x4_t quotientsI = Quotients(sumsI, vld1q_s32(axis.limits.data() + i * 4),
                                               vld1q_f32(axis.reciprocals.data() + i * 4));
        const int32x4_t quotientsJ = Quotients(sumsJ, vld1q_s32(axis.limits.data() + i * 4 + 4),
                                               vld1q_f32(axis.reciprocals.data() + i * 4 + 4));
        // 0..255 each: narrowing keeps the values.
        const uint16x8_t words = vcombine_u16(vqmovun_s32(quotientsI), vqmovun_s32(quotientsJ));
        const uint8x8_t bytes = vqmovn_u16(words);
        std::uint8_t pixels[8];
        vst1_u8(pixels, bytes);
        std::memcpy(target + 3 * i, pixels, 3);
        if (!axis.entries[i].regular) {
            FilterPixelHorizontally(axis, i, source, target);
        }
        if (j != i) {
            std::memcpy(target + 3 * j, pixels + 4, 3);
            if (!axis.entries[j].regular) {
                FilterPixelHorizontally(axis, j, source, target);
            }
        }
    }
}

void FilterRowVerticallyNeon(const PackedAxis& axis, std::int32_t y,
                             const std::uint8_t* const* rows, std::size_t rowBytes,
                             std::uint8_t* target) {
    const auto i = static_cast<std::size_t>(y);
    const PackedEntry& entry = axis.entries[i];
    if (!entry.regular) {
        FilterBytesVertically(axis, y, rows, 0, rowBytes, target);
        return;
    }
    const std::int16_t* weights = axis.weights.data() + i * static_cast<std::size_t>(axis.stride);
    const int32x4_t limits = vdupq_n_s32(axis.limits[i * 4]);
    const float32x4_t reciprocals = vdupq_n_f32(axis.reciprocals[i * 4]);
    std::size_t x = 0;
    for (; x + 16 <= rowBytes; x += 16) {
        int32x4_t sums0 = vdupq_n_s32(0);
        int32x4_t sums1 = vdupq_n_s32(0);
        int32x4_t sums2 = vdupq_n_s32(0);
        int32x4_t sums3 = vdupq_n_s32(0);
        for (std::int32_t t = 0; t < entry.span; ++t) {
            const uint8x16_t bytes = vld1q_u8(rows[entry.start + t] + x);
            const int16x8_t low = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(bytes)));
            const int16x8_t high = vreinterpretq_s16_u16(vmovl_high_u8(bytes));
            const std::int16_t w = weights[t];
            sums0 = vmlal_n_s16(sums0, vget_low_s16(low), w);
            sums1 = vmlal_high_n_s16(sums1, low, w);
            sums2 = vmlal_n_s16(sums2, vget_low_s16(high), w);
            sums3 = vmlal_high_n_s16(sums3, high, w);
        }
        const uint16x8_t words01 = vcombine_u16(vqmovun_s32(Quotients(sums0, limits, reciprocals)),
                                                vqmovun_s32(Quotients(sums1, limits, reciprocals)));
        const uint16x8_t words23 = vcombine_u16(vqmovun_s32(Quotients(sums2, limits, reciprocals)),
                                                vqmovun_s32(Quotients(sums3, limits, reciprocals)));
        vst1q_u8(target + x, vcombine_u8(vqmovn_u16(words01), vqmovn_u16(words23)));
    }
    FilterBytesVertically(axis, y, rows, x, rowBytes, target);
}

}  // namespace brenvik::detail
