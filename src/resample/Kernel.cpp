#include "resample/Kernel.h"

#include <cmath>
#include <limits>

#include "resample/Precision.h"

namespace brenvik {

namespace {

// pi rounded to a 64-bit significand: 3.14159265358979323851...
constexpr Extended kPi = 3.14159265358979323851L;

// sin(t) / t as defined: the sine and the quotient in extended, the result rounded to
// single. The extended sine (sinl) is accurate but slow - a few hundred nanoseconds, and a
// picture's weights need some hundred thousand of them.
float SincOfSingleExtended(float t) {
    const Extended tExtended = t;
    return AsSingle(std::sin(tExtended) / tExtended);
}

// The same value by way of the double sine, when that decides it. The double quotient is
// within a few units of 2^-53 (relative) of the true sin(t) / t, and so is the extended one;
// if every value within kDoubleSincError of the double quotient rounds to the same single,
// the extended quotient does too. Otherwise - the quotient lies next to the middle between
// two singles, about one argument in ten million - the extended route decides.
float SincOfSingle(float t) {
    constexpr double kDoubleSincError = 0x1p-46;  // relative; far above the real bound
    const double quotient = std::sin(static_cast<double>(t)) / static_cast<double>(t);
    const float rounded = static_cast<float>(quotient);
    // The middles between rounded and its neighbours are exact in double.
    const double below =
        (static_cast<double>(rounded) +
         static_cast<double>(std::nextafter(rounded, -std::numeric_limits<float>::infinity()))) /
        2;
    const double above =
        (static_cast<double>(rounded) +
         static_cast<double>(std::nextafter(rounded, std::numeric_limits<float>::infinity()))) /
        2;
    const double margin = std::fabs(quotient) * kDoubleSincError;
    if (quotient - margin > below && quotient + margin < above) {
        return rounded;
    }
    return SincOfSingleExtended(t);
}

}  // namespace

float NormalizedSinc(float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    // t is deliberately a single: pi * x is formed in extended and rounded once.
    const float t = AsSingle(kPi * static_cast<Extended>(x));
    return SincOfSingle(t);
}

float Lanczos3Kernel(float x) {
    const float a = std::fabs(x);  // exact
    if (a >= 3.0f) {
        return 0.0f;
    }
    const float p = NormalizedSinc(a);
    // a / 3 is formed in extended and rounded to single before the call.
    const float q = NormalizedSinc(AsSingle(static_cast<Extended>(a) / 3));
    // The product of two singles is exact in extended; it is rounded once to single.
    return AsSingle(static_cast<Extended>(q) * static_cast<Extended>(p));
}

}  // namespace brenvik
