#include "resample/Kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "resample/Precision.h"
#include "resample/SincTable.h"

namespace brenvik {

namespace {

// The single next to a finite value, toward plus (direction 1) or minus infinity (-1): the
// next or previous bit pattern of its magnitude, as nextafter gives it.
float NextSingle(float value, int direction) {
    if (value == 0.0f) {
        return direction * std::numeric_limits<float>::denorm_min();
    }
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const bool larger = (value > 0.0f) == (direction > 0);
    return std::bit_cast<float>(larger ? bits + 1 : bits - 1);
}

// The double quotient, when it decides the single result.
//
// What the quotient is meant to be: sin(t) rounded to extended, divided by t, rounded to
// extended and then to single. That differs from the exact sin(t) / t by less than 2^-62
// (relative) before the rounding to single, and the double quotient by a few units of
// 2^-53, any libm's double sine that is accurate to within 2^-47 included. If every value
// within kDoubleSincError of the double quotient rounds to the same single, the exact
// quotient does, and so does the extended one. That fails only next to a middle between
// two singles, about one argument in ten million.
bool DoubleQuotientDecides(float t, float& result) {
    constexpr double kDoubleSincError = 0x1p-46;  // relative; far above the real bound
    const double quotient = std::sin(static_cast<double>(t)) / static_cast<double>(t);
    const float rounded = static_cast<float>(quotient);
    // The middles between rounded and its neighbours are exact in double.
    const double below = (static_cast<double>(rounded) + NextSingle(rounded, -1)) / 2;
    const double above = (static_cast<double>(rounded) + NextSingle(rounded, 1)) / 2;
    const double margin = std::fabs(quotient) * kDoubleSincError;
    result = rounded;
    return quotient - margin > below && quotient + margin < above;
}

// sin(t) / t as defined: the sine and the quotient in extended, the result rounded to
// single. Where the double quotient cannot decide, the result comes from the table of
// every such argument the kernel can reach (SincTable.h): an argument that is in neither
// would take a libm whose double sine is off by more than 2^-47, and gets the nearest single
// to the double quotient.
float SincOfSingle(float t) {
    float result = 0.0f;
    if (DoubleQuotientDecides(t, result)) {
        return result;
    }
    const auto argument = std::bit_cast<std::uint32_t>(t);
    const auto* entry = std::lower_bound(
        kSincTable.begin(), kSincTable.end(), argument,
        [](const SincTableEntry& e, std::uint32_t value) { return e.argument < value; });
    if (entry != kSincTable.end() && entry->argument == argument) {
        return std::bit_cast<float>(entry->quotient);
    }
    return result;
}

}  // namespace

float NormalizedSinc(float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    if (!std::isfinite(x)) {
        return std::numeric_limits<float>::quiet_NaN();  // as sin(infinity) is
    }
    // t is deliberately a single: pi * x is formed in extended and rounded once. The exact
    // product needs 88 bits, so this is a true double rounding (to 64 bits, then to 24):
    // Extended keeps it.
    const float t = (Extended::Pi() * Extended(x)).ToSingle();
    return SincOfSingle(t);
}

float Lanczos3Kernel(float x) {
    const float a = std::fabs(x);  // exact
    if (a >= 3.0f) {
        return 0.0f;
    }
    const float p = NormalizedSinc(a);
    // a / 3 is formed in extended and rounded to single before the call: that is the single
    // division. A quotient of two singles - significands below 2^24 - that is not itself a
    // single lies at least 2^-49 (relative) away from every half-way point between singles
    // (its distance to one is a multiple of a 2^-48 of its size divided by the divisor's
    // significand), and rounding to 64 bits moves it by at most 2^-64: it rounds to the
    // single nearest to the exact quotient, as IEEE division does. An exact quotient stays
    // exact.
    const float q = NormalizedSinc(a / 3.0f);
    // The product of two singles is exact in extended (48 bits) and rounded once to single:
    // the single multiplication, which rounds the exact product once.
    return q * p;
}

}  // namespace brenvik
