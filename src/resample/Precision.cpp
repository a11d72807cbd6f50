#include "resample/Precision.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace brenvik {

namespace {

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

using precision_detail::Rest;
using precision_detail::RestOf;
using precision_detail::RoundsUpToNearestEven;
using precision_detail::Wide;

}  // namespace

Extended::Extended(std::int64_t value) {
    const bool negative = value < 0;
    // The magnitude of the most negative value, 2^63, fits the unsigned type.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    *this = FromParts(negative, magnitude, 0);
}

Extended Extended::operator-() const {
    Extended value = *this;
    value.negative_ = !value.negative_;
    return value;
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
    return Extended::FromExact(negative, (first << 62) | (second >> 2),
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
        return Extended::FromExact(a.negative_, larger + smaller, exponent);
    }
    const Wide difference = larger - smaller;
    if (difference == 0) {
        return Extended();  // x - x is +0
    }
    return Extended::FromExact(a.negative_, difference, exponent);
}

Extended operator-(Extended a, Extended b) {
    return a + -b;
}

Extended Extended::Difference(float c, std::int64_t j) {
    const auto bits = std::bit_cast<std::uint32_t>(c);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    constexpr std::int64_t kSmallInteger = std::int64_t{1} << 40;
    // c = significand * 2^exponent exactly. From 2^-80 up to 2^40, and with |j| below 2^40,
    // both move to c's last place within 128 bits; anything else takes the general route.
    const std::int32_t exponent = static_cast<std::int32_t>(biased) - 150;
    if (biased == 0 || biased == 0xFF || exponent < -80 || exponent > 40 || j <= -kSmallInteger ||
        j >= kSmallInteger) {
        return Extended(c) - Extended(j);
    }
    using Signed = __int128;
    const Signed significand = static_cast<Signed>((bits & 0x7FFFFF) | 0x800000);
    const Signed value = (bits >> 31) != 0 ? -significand : significand;
    const Signed difference =
        exponent >= 0 ? (value << exponent) - j : value - (static_cast<Signed>(j) << -exponent);
    const bool negative = difference < 0;
    const auto magnitude = static_cast<Wide>(negative ? -difference : difference);
    return FromExact(negative, magnitude, exponent >= 0 ? 0 : exponent);  // 0 gives +0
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
