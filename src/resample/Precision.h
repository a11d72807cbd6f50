#pragma once

// The number formats of the resampler's weight computation and of the size rules, in one
// place.
//
// Weights are integers, but they come out of a short chain of floating-point steps, and a
// weight that is off by one changes output bytes. The format of every step is therefore
// fixed rather than left to the compiler or the processor, so that every build on every
// machine - and any faster version of the resampler - derives exactly the same weights:
//  - single (float, IEEE 754 binary32) holds the values the algorithm keeps: the scale s of
//    an axis, the support half-width w, the centre c of a target pixel, the kernel argument
//    x, and the kernel's values. Keeping them single is part of the result: pi * x rounded
//    to single is why the kernel at a whole number is about 1e-8 rather than 0.
//  - extended (a 64-bit significand, the format of the x87 80-bit registers) is used for
//    every arithmetic step between them: a quotient, difference or product of singles and
//    integers is formed in extended and rounded to single once, where the code says
//    ToSingle, or to an integer by Nearest (ties to even), Trunc, Floor or Ceil.
// Extended below is that format computed with 64- and 128-bit integers, so the results are
// the same on every machine with IEEE 754 single and double, whether or not its processor
// has an extended format (arm64 has none; x86-64 has, and gives the same bits).
//
// Where the code uses float or double arithmetic, it is IEEE 754 arithmetic with the default
// rounding (to nearest, ties to even): the build uses -ffp-contract=off and never
// -ffast-math, so the compiler neither fuses (arm64 has fused multiply-add) nor reorders
// these steps, and the program never changes the rounding mode.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace brenvik {

static_assert(std::numeric_limits<float>::digits == 24 && std::numeric_limits<float>::is_iec559,
              "single must be IEEE 754 binary32");
static_assert(std::numeric_limits<double>::digits == 53 && std::numeric_limits<double>::is_iec559,
              "double must be IEEE 754 binary64");

// A finite number in the extended format: a sign, a 64-bit significand and an exponent,
// with the arithmetic of an x87 unit set to a 64-bit significand and its default rounding.
//
// Each operation forms its exact result in integers and rounds it once to 64 significant
// bits, to nearest with ties to even - which is what the x87 unit does:
//  - a product of two 64-bit significands is exact in 128 bits;
//  - a quotient is found by long division to 62 bits beyond the 64 or 65 of its first
//    step, with a nonzero rest below them as a sticky bit: the exact quotient lies
//    strictly between the truncated one and the next number of its last place whenever the
//    rest is not zero, and with more bits than are kept below the rounding position no
//    rounding boundary lies there;
//  - a sum aligns the smaller operand in 128 bits with 62 bits below the larger one's
//    significand; bits shifted out (only when the exponents differ by more than 62) are
//    jammed into the lowest bit, which lies at least 61 bits below the rounding position,
//    so the jammed sum and the exact one fall between the same two even 128-bit integers
//    and no rounding boundary (a multiple of 2^60 there) separates them.
// The x87 format's exponent has 15 bits; the exponent here is not limited, and no value of
// the resampler or the size rules comes near either limit (they are singles and 32-bit
// integers and a few products and quotients of them), so no step overflows or underflows.
// Zero follows IEEE 754: a difference of equal numbers is +0, a product's sign is the
// exclusive or of the signs.
namespace precision_detail {

using Wide = unsigned __int128;

// What the bits below a rounding position amount to, against half of its last place.
enum class Rest { Zero, BelowHalf, Half, AboveHalf };

// The rest of a magnitude cut at `dropped` bits (1..127), with sticky standing for more
// nonzero bits below the magnitude's own last one.
inline Rest RestOf(Wide magnitude, int dropped, bool sticky) {
    const Wide half = Wide{1} << (dropped - 1);
    const Wide rest = magnitude & ((half << 1) - 1);
    if (rest == half) {
        return sticky ? Rest::AboveHalf : Rest::Half;
    }
    if (rest > half) {
        return Rest::AboveHalf;
    }
    return rest != 0 || sticky ? Rest::BelowHalf : Rest::Zero;
}

inline bool RoundsUpToNearestEven(Rest rest, bool lastKeptBitOdd) {
    return rest == Rest::AboveHalf || (rest == Rest::Half && lastKeptBitOdd);
}

inline int LeadingZeros(Wide value) {
    const auto high = static_cast<std::uint64_t>(value >> 64);
    return high != 0 ? std::countl_zero(high)
                     : 64 + std::countl_zero(static_cast<std::uint64_t>(value));
}

}  // namespace precision_detail

class Extended {
  public:
    constexpr Extended() = default;  // +0
    explicit Extended(float value);  // exact; value must be finite
    explicit Extended(std::int32_t value) : Extended(static_cast<std::int64_t>(value)) {}
    explicit Extended(std::int64_t value);  // exact

    // pi rounded to a 64-bit significand: 3.14159265358979323851... = 0xC90FDAA22168C234C4C6...
    // * 2^-62, whose bits after the 64th (0xC4C6...) are more than half of its last place.
    static Extended Pi() { return FromParts(false, 0xC90FDAA22168C235ULL, -62); }

    // c - j rounded to extended, as Extended(c) - Extended(j) gives it, formed from the
    // exact difference in one step where c and j allow (every case of the contributor
    // lists).
    static Extended Difference(float c, std::int64_t j);

    friend Extended operator+(Extended a, Extended b);
    friend Extended operator-(Extended a, Extended b);
    friend Extended operator*(Extended a, Extended b);
    friend Extended operator/(Extended a, Extended b);  // b must not be 0
    Extended operator-() const;

    friend bool operator==(Extended a, Extended b);
    friend bool operator<(Extended a, Extended b);
    friend bool operator<=(Extended a, Extended b) { return a < b || a == b; }

    // Rounded once to single, to nearest with ties to even: to a subnormal single where the
    // value is that small, to infinity where it is that large.
    float ToSingle() const;

    // The value rounded to an integer: to nearest with ties to even (0.5 -> 0, 1.5 -> 2,
    // 2.5 -> 2), toward zero, toward minus and toward plus infinity. Results beyond the
    // 64-bit range give the nearest end of it.
    friend std::int64_t Nearest(Extended value);
    friend std::int64_t Trunc(Extended value);
    friend std::int64_t Floor(Extended value);
    friend std::int64_t Ceil(Extended value);

    // The parts, for tests: value = (-1)^negative * significand * 2^exponent; the
    // significand is 0 for zero and otherwise has its top bit set.
    bool Negative() const { return negative_; }
    std::uint64_t Significand() const { return significand_; }
    std::int32_t Exponent() const { return exponent_; }
    static Extended FromParts(bool negative, std::uint64_t significand, std::int32_t exponent);

    // The one rounding of every operation: the exact value magnitude * 2^exponent (with
    // sticky standing for nonzero bits below the magnitude) to 64 significant bits.
    static Extended FromExact(bool negative, unsigned __int128 magnitude, std::int32_t exponent,
                              bool sticky = false);

  private:
    bool negative_ = false;
    std::uint64_t significand_ = 0;
    std::int32_t exponent_ = 0;
};

inline Extended Extended::FromParts(bool negative, std::uint64_t significand,
                                    std::int32_t exponent) {
    Extended value;
    value.negative_ = negative;
    if (significand == 0) {
        return value;
    }
    const int shift = std::countl_zero(significand);
    value.significand_ = significand << shift;
    value.exponent_ = exponent - shift;
    return value;
}

inline Extended Extended::FromExact(bool negative, unsigned __int128 magnitude,
                                    std::int32_t exponent, bool sticky) {
    using namespace precision_detail;
    if (magnitude == 0) {
        return FromParts(negative, 0, 0);
    }
    const int shift = LeadingZeros(magnitude);
    magnitude <<= shift;  // top bit at bit 127; sticky bits stay below bit 0
    auto significand = static_cast<std::uint64_t>(magnitude >> 64);
    std::int32_t top = exponent - shift + 64;
    if (RoundsUpToNearestEven(RestOf(magnitude, 64, sticky), (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {  // carried out of the top: 2^64
            significand = std::uint64_t{1} << 63;
            ++top;
        }
    }
    Extended value;
    value.negative_ = negative;
    value.significand_ = significand;
    value.exponent_ = top;
    return value;
}

inline Extended::Extended(float value) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument("Extended: only finite values");
    }
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    // A normal single is (2^23 + fraction) * 2^(biased - 150), a subnormal one
    // fraction * 2^-149.
    const std::uint64_t significand = biased != 0 ? (std::uint64_t{1} << 23) | fraction : fraction;
    const std::int32_t exponent = biased != 0 ? static_cast<std::int32_t>(biased) - 150 : -149;
    *this = FromParts((bits >> 31) != 0, significand, exponent);
}

inline Extended operator*(Extended a, Extended b) {
    const bool negative = a.negative_ != b.negative_;
    // Exact: 64 by 64 bits in 128.
    const auto product = static_cast<unsigned __int128>(a.significand_) * b.significand_;
    return Extended::FromExact(negative, product, a.exponent_ + b.exponent_);
}

inline float Extended::ToSingle() const {
    using namespace precision_detail;
    const std::uint32_t sign = negative_ ? 0x80000000u : 0u;
    if (significand_ == 0) {
        return std::bit_cast<float>(sign);
    }
    // The value lies in [2^top, 2^(top + 1)).
    const std::int64_t top = static_cast<std::int64_t>(exponent_) + 63;
    if (top > 127) {
        return std::bit_cast<float>(sign | 0x7F800000u);  // beyond the largest single
    }
    // A single keeps 24 significant bits down to 2^-126 and fewer below, its last place
    // never below 2^-149; below half of 2^-149 (kept < 0) the value rounds to 0.
    const std::int64_t kept = top >= -126 ? 24 : top + 150;
    if (kept < 0) {
        return std::bit_cast<float>(sign);
    }
    const int dropped = static_cast<int>(64 - kept);  // 40..64
    const Wide wide = significand_;
    auto integer = static_cast<std::uint32_t>(wide >> dropped);
    if (RoundsUpToNearestEven(RestOf(wide, dropped, false), (integer & 1) != 0)) {
        ++integer;  // at most 2^24
    }
    if (top < -126) {
        // integer * 2^-149: the bits of a subnormal single, or of the smallest normal one
        // when rounding carried into 2^23.
        return std::bit_cast<float>(sign | integer);
    }
    // integer * 2^(top - 23) with integer in [2^23, 2^24], 2^24 when rounding carried.
    std::int64_t biased = top + 127;
    if (integer == (1u << 24)) {
        integer >>= 1;
        ++biased;
    }
    if (biased >= 255) {
        return std::bit_cast<float>(sign | 0x7F800000u);
    }
    return std::bit_cast<float>(sign | static_cast<std::uint32_t>(biased) << 23 |
                                (integer & 0x7FFFFFu));
}

}  // namespace brenvik
