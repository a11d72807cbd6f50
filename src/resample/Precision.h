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

#include <cstdint>
#include <limits>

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
class Extended {
  public:
    constexpr Extended() = default;  // +0
    explicit Extended(float value);  // exact; value must be finite
    explicit Extended(std::int32_t value) : Extended(static_cast<std::int64_t>(value)) {}
    explicit Extended(std::int64_t value);  // exact

    // pi rounded to a 64-bit significand: 3.14159265358979323851...
    static Extended Pi();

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

  private:
    bool negative_ = false;
    std::uint64_t significand_ = 0;
    std::int32_t exponent_ = 0;
};

}  // namespace brenvik
