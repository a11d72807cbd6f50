#include "resample/Precision.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace brenvik {

namespace {

using Wide = unsigned __int128;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

int LeadingZeros(Wide value) {
    const auto high = static_cast<std::uint64_t>(value >> 64);
    return high != 0 ? std::countl_zero(high)
                     : 64 + std::countl_zero(static_cast<std::uint64_t>(value));
}

// What the bits below a rounding position amount to, against half of its last place.
enum class Rest { Zero, BelowHalf, Half, AboveHalf };

// The rest of a magnitude cut at `dropped` bits (1..127), with sticky standing for more
// nonzero bits below the magnitude's own last one.
Rest RestOf(Wide magnitude, int dropped, bool sticky) {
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

bool RoundsUpToNearestEven(Rest rest, bool lastKeptBitOdd) {
    return rest == Rest::AboveHalf || (rest == Rest::Half && lastKeptBitOdd);
}

// The one rounding of every operation: magnitude * 2^exponent (magnitude not 0), with
// sticky standing for nonzero bits below the magnitude, to 64 significant bits.
Extended RoundToExtended(bool negative, Wide magnitude, std::int32_t exponent, bool sticky) {
    const int shift = LeadingZeros(magnitude);
    magnitude <<= shift;  // top bit at bit 127; sticky bits stay below bit 0
    exponent -= shift;
    auto significand = static_cast<std::uint64_t>(magnitude >> 64);
    exponent += 64;
    if (RoundsUpToNearestEven(RestOf(magnitude, 64, sticky), (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {  // carried out of the top: 2^64
            significand = kTopBit;
            ++exponent;
        }
    }
    return Extended::FromParts(negative, significand, exponent);
}

}  // namespace

Extended Extended::FromParts(bool negative, std::uint64_t significand, std::int32_t exponent) {
    Extended value;
    if (significand == 0) {
        value.negative_ = negative;
        return value;
    }
    const int shift = std::countl_zero(significand);
    value.negative_ = negative;
    value.significand_ = significand << shift;
    value.exponent_ = exponent - shift;
    return value;
}

Extended::Extended(float value) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument("Extended: only finite values");
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    // A normal single is (2^23 + fraction) * 2^(biased - 150), a subnormal one
    // fraction * 2^-149.
    const std::uint64_t significand = biased != 0 ? (std::uint64_t{1} << 23) | fraction : fraction;
    const std::int32_t exponent = biased != 0 ? static_cast<std::int32_t>(biased) - 150 : -149;
    *this = FromParts(negative, significand, exponent);
}

Extended::Extended(std::int64_t value) {
    const bool negative = value < 0;
    // The magnitude of the most negative value, 2^63, fits the unsigned type.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    *this = FromParts(negative, magnitude, 0);
}

Extended Extended::Pi() {
    // pi = 0xC90FDAA22168C234C4C6628B... * 2^-62; the bits after the 64th are 0xC4C6...,
    // more than half of the last place, so the rounded significand ends in 5.
    return FromParts(false, 0xC90FDAA22168C235ULL, -62);
}

Extended Extended::operator-() const {
    Extended value = *this;
    value.negative_ = !value.negative_;
    return value;
}

Extended operator*(Extended a, Extended b) {
    const bool negative = a.negative_ != b.negative_;
    if (a.significand_ == 0 || b.significand_ == 0) {
        return Extended::FromParts(negative, 0, 0);
    }
    // Exact: 64 by 64 bits in 128.
    const Wide product = static_cast<Wide>(a.significand_) * b.significand_;
    return RoundToExtended(negative, product, a.exponent_ + b.exponent_, false);
}

Extended operator/(Extended a, Extended b) {
    if (b.significand_ == 0) {
        throw std::domain_error("Extended: division by zero");
    }
    const bool negative = a.negative_ != b.negative_;
    if (a.significand_ == 0) {
        return Extended::FromParts(negative, 0, 0);
    }
    // Long division in two steps of 64 bits. Both significands lie in [2^63, 2^64), so the
    // first quotient lies in (2^63, 2^65): its 64 or 65 bits, and below them the top bits of
    // the second step's quotient as guard bits - at least one more bit than is kept, which
    // rounding needs - with everything below them (the rest of the second quotient and its
    // remainder) as the sticky bit.
    const Wide first = (static_cast<Wide>(a.significand_) << 64) / b.significand_;
    const Wide firstRemainder = (static_cast<Wide>(a.significand_) << 64) % b.significand_;
    const Wide secondDividend = firstRemainder << 64;  // the remainder is below 2^64
    const auto second = static_cast<std::uint64_t>(secondDividend / b.significand_);
    const bool below = (second & 3) != 0 || secondDividend % b.significand_ != 0;
    return RoundToExtended(negative, (first << 62) | (second >> 2),
                           a.exponent_ - b.exponent_ - 64 - 62, below);
}

Extended operator+(Extended a, Extended b) {
    if (b.significand_ == 0) {
        // +0 + -0 is +0; x + 0 is x.
        return a.significand_ == 0 ? Extended::FromParts(a.negative_ && b.negative_, 0, 0) : a;
    }
    if (a.significand_ == 0) {
        return b;
    }
    // a is the operand of the larger magnitude (normalized significands: the larger
    // exponent, or the larger significand at equal exponents).
    if (a.exponent_ < b.exponent_ ||
        (a.exponent_ == b.exponent_ && a.significand_ < b.significand_)) {
        std::swap(a, b);
    }
    // Both significands moved up by 62 bits: the larger has its top bit at bit 125, which
    // leaves room for the carry of a sum.
    const Wide larger = static_cast<Wide>(a.significand_) << 62;
    const Wide smallerFull = static_cast<Wide>(b.significand_) << 62;
    const std::int64_t distance = static_cast<std::int64_t>(a.exponent_) - b.exponent_;
    Wide smaller = 0;
    bool lost = false;
    if (distance >= 126) {
        lost = true;  // b lies wholly below the bits kept
    } else {
        const int d = static_cast<int>(distance);
        smaller = smallerFull >> d;
        lost = d > 0 && (smallerFull & ((Wide{1} << d) - 1)) != 0;
    }
    if (lost) {
        smaller |= 1;  // jammed: see the class comment
    }
    const std::int32_t exponent = a.exponent_ - 62;
    if (a.negative_ == b.negative_) {
        return RoundToExtended(a.negative_, larger + smaller, exponent, false);
    }
    const Wide difference = larger - smaller;
    if (difference == 0) {
        return Extended();  // x - x is +0
    }
    return RoundToExtended(a.negative_, difference, exponent, false);
}

Extended operator-(Extended a, Extended b) {
    return a + -b;
}

bool operator==(Extended a, Extended b) {
    if (a.significand_ == 0 || b.significand_ == 0) {
        return a.significand_ == b.significand_;  // +0 equals -0
    }
    return a.negative_ == b.negative_ && a.significand_ == b.significand_ &&
           a.exponent_ == b.exponent_;
}

bool operator<(Extended a, Extended b) {
    const Extended difference = a - b;
    return difference.significand_ != 0 && difference.negative_;
}

float Extended::ToSingle() const {
    if (significand_ == 0) {
        return negative_ ? -0.0f : 0.0f;
    }
    // The value lies in [2^top, 2^(top + 1)).
    const std::int64_t top = static_cast<std::int64_t>(exponent_) + 63;
    // A single keeps 24 significant bits down to 2^-126 and fewer below, its last place
    // never below 2^-149.
    const std::int64_t kept = top >= -126 ? 24 : top + 150;
    float magnitude = 0.0f;
    if (kept >= 0) {
        const int dropped = static_cast<int>(64 - kept);  // 40..64
        const Wide wide = significand_;
        auto integer = static_cast<std::uint64_t>(wide >> dropped);
        if (RoundsUpToNearestEven(RestOf(wide, dropped, false), (integer & 1) != 0)) {
            ++integer;  // at most 2^24: still exact as a single
        }
        // integer * 2^(exponent + dropped) is a single (or beyond the largest one, where
        // ldexp gives infinity, as rounding does): the scaling is exact.
        magnitude = std::ldexp(static_cast<float>(integer), static_cast<int>(exponent_ + dropped));
    }
    // Below half the smallest subnormal single (kept < 0) the value rounds to 0.
    return negative_ ? -magnitude : magnitude;
}

namespace {

enum class Direction { Nearest, TowardZero, Down, Up };

std::int64_t ToInteger(bool negative, std::uint64_t significand, std::int32_t exponent,
                       Direction direction) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (significand == 0) {
        return 0;
    }
    if (exponent >= 0) {
        // At least 2^63 in magnitude: only -2^63 itself is within range.
        return negative ? kMin : kMax;
    }
    // The magnitude's whole part and the rest below it; from 2^-65 down the whole part is
    // 0 and the rest below half.
    const int dropped = exponent < -127 ? 127 : -exponent;
    const Wide wide = significand;
    auto whole = static_cast<std::uint64_t>(wide >> dropped);  // below 2^63
    const Rest rest = RestOf(wide, dropped, exponent < -127);
    bool up = false;
    switch (direction) {
        case Direction::Nearest:
            up = RoundsUpToNearestEven(rest, (whole & 1) != 0);
            break;
        case Direction::TowardZero:
            break;
        case Direction::Down:
            up = negative && rest != Rest::Zero;
            break;
        case Direction::Up:
            up = !negative && rest != Rest::Zero;
            break;
    }
    whole += up ? 1 : 0;  // at most 2^63
    if (negative) {
        return whole == kTopBit ? kMin : -static_cast<std::int64_t>(whole);
    }
    return whole == kTopBit ? kMax : static_cast<std::int64_t>(whole);
}

}  // namespace

std::int64_t Nearest(Extended value) {
    return ToInteger(value.negative_, value.significand_, value.exponent_, Direction::Nearest);
}

std::int64_t Trunc(Extended value) {
    return ToInteger(value.negative_, value.significand_, value.exponent_, Direction::TowardZero);
}

std::int64_t Floor(Extended value) {
    return ToInteger(value.negative_, value.significand_, value.exponent_, Direction::Down);
}

std::int64_t Ceil(Extended value) {
    return ToInteger(value.negative_, value.significand_, value.exponent_, Direction::Up);
}

}  // namespace brenvik
