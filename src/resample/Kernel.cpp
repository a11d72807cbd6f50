#include "resample/Kernel.h"

#include <cmath>

#include "resample/Precision.h"

namespace brenvik {

namespace {

// pi rounded to a 64-bit significand: 3.14159265358979323851...
constexpr Extended kPi = 3.14159265358979323851L;

}  // namespace

float NormalizedSinc(float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    // t is deliberately a single: pi * x is formed in extended and rounded once.
    const float t = AsSingle(kPi * static_cast<Extended>(x));
    // The sine and the quotient are extended; only the result is rounded to single.
    const Extended tExtended = t;
    return AsSingle(std::sin(tExtended) / tExtended);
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
