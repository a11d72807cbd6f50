// Extended, the integer extended arithmetic, against the processor's own x87 extended
// format (long double with a 64-bit significand): every operation and rounding bit for bit.
// Where long double is another format (arm64's is 113 bits) these comparisons are skipped;
// the values that need no reference run everywhere.

#include "resample/Precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace brenvik {
namespace {

constexpr bool kX87 = std::numeric_limits<long double>::digits == 64;

constexpr const char* kNoX87 = "long double is not the x87 extended format here";

long double ToLongDouble(Extended value) {
    const long double magnitude =
        std::ldexp(static_cast<long double>(value.Significand()), value.Exponent());
    return value.Negative() ? -magnitude : magnitude;
}

// Exact for a long double with a 64-bit significand.
Extended FromLongDouble(long double value) {
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    return Extended::FromParts(std::signbit(value), significand, exponent - 64);
}

std::string Describe(Extended value) {
    std::ostringstream text;
    text << (value.Negative() ? "-" : "+") << "0x" << std::hex << value.Significand() << " * 2^"
         << std::dec << value.Exponent();
    return text.str();
}

void ExpectSameBits(Extended actual, long double expected, const std::string& what) {
    const Extended reference = FromLongDouble(expected);
    ASSERT_TRUE(actual == reference && actual.Negative() == reference.Negative())
        << what << ": " << Describe(actual) << ", x87 " << Describe(reference);
}

// Operands of every kind: full 64-bit significands, short ones (whose products and sums
// end exactly half-way between two extended numbers), singles and integers, over a spread
// of exponents, both signs.
class Operands {
  public:
    explicit Operands(std::uint64_t seed) : random_(seed) {}

    Extended Next() {
        const bool negative = (random_() & 1) != 0;
        const auto exponent = static_cast<std::int32_t>(random_() % 161) - 80;
        switch (random_() % 4) {
            case 0:
                return Extended::FromParts(negative, random_() | (std::uint64_t{1} << 63),
                                           exponent - 63);
            case 1:  // an odd 33-bit significand
                return Extended::FromParts(negative, (random_() >> 31) | 1, exponent - 32);
            case 2: {
                const auto value = static_cast<float>(std::ldexp(
                    static_cast<double>(random_() >> 40), static_cast<int>(exponent % 60) - 24));
                return Extended(negative ? -value : value);
            }
            default:
                return Extended(static_cast<std::int32_t>(random_()));
        }
    }

    // The exponent of b moved to a chosen distance from a's: equal, near (cancellation), at
    // the edge of the significand (halves), or far below (jammed bits).
    Extended Near(Extended a, Extended b) {
        static const std::int32_t kDistances[] = {0,  1,  2,  3,   31,  62,  63,
                                                  64, 65, 66, 100, 127, 130, 300};
        const std::int32_t distance = kDistances[random_() % std::size(kDistances)];
        return Extended::FromParts(b.Negative(), b.Significand(), a.Exponent() - distance);
    }

  private:
    std::mt19937_64 random_;
};

TEST(ExtendedTest, ConvertsSinglesAndIntegersExactly) {
    for (float value : {0.0f, 1.0f, -1.5f, 3.0f, 0x1p-149f, 0x1.fffffep127f, -0x1p-126f}) {
        EXPECT_EQ(Extended(value).ToSingle(), value) << value;
    }
    for (std::int64_t value :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{-7},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_EQ(Trunc(Extended(value)), value) << value;
    }
}

TEST(ExtendedTest, PiIsPiToSixtyFourBits) {
    EXPECT_EQ(Extended::Pi().Significand(), 0xC90FDAA22168C235ULL);
    if (kX87) {
        ExpectSameBits(Extended::Pi(), 3.14159265358979323851L, "pi");
    }
}

// Results whose rounding needs no reference: exact halves go to the even neighbour.
TEST(ExtendedTest, RoundsHalvesToEven) {
    const Extended one(1);
    const Extended halfUlp = Extended::FromParts(false, 1, -64);  // half of 1's last place
    EXPECT_EQ(one + halfUlp, one);
    const Extended oneUlpUp = Extended::FromParts(false, (std::uint64_t{1} << 63) + 1, -63);
    EXPECT_EQ(oneUlpUp + halfUlp, Extended::FromParts(false, (std::uint64_t{1} << 63) + 2, -63));
    // Just above a half rounds up: the bit below it is only a sticky bit far away.
    EXPECT_EQ(one + halfUlp + Extended::FromParts(false, 1, -200), one);  // two roundings
    EXPECT_EQ(one + (halfUlp + Extended::FromParts(false, 1, -100)), oneUlpUp);
    EXPECT_EQ(Extended(1) / Extended(3) * Extended(3), one);
    EXPECT_EQ(Nearest(Extended(5) / Extended(2)), 2);
    EXPECT_EQ(Nearest(Extended(-5) / Extended(2)), -2);
    EXPECT_EQ(Nearest(Extended(7) / Extended(2)), 4);
}

TEST(ExtendedTest, ArithmeticEqualsTheX87Operations) {
    if (!kX87) {
        GTEST_SKIP() << kNoX87;
    }
    Operands operands(1);
    for (int n = 0; n < 400000; ++n) {
        const Extended a = operands.Next();
        Extended b = operands.Next();
        if (n % 2 == 0) {
            b = operands.Near(a, b);
        }
        const long double x = ToLongDouble(a);
        const long double y = ToLongDouble(b);
        const std::string pair = Describe(a) + ", " + Describe(b);
        ASSERT_NO_FATAL_FAILURE(ExpectSameBits(a + b, x + y, "sum of " + pair));
        ASSERT_NO_FATAL_FAILURE(ExpectSameBits(a - b, x - y, "difference of " + pair));
        ASSERT_NO_FATAL_FAILURE(ExpectSameBits(a * b, x * y, "product of " + pair));
        if (b.Significand() != 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameBits(a / b, x / y, "quotient of " + pair));
        }
        ASSERT_EQ(a < b, x < y) << pair;
        ASSERT_EQ(a == b, x == y) << pair;
    }
}

TEST(ExtendedTest, RoundingToSingleEqualsTheConversion) {
    if (!kX87) {
        GTEST_SKIP() << kNoX87;
    }
    std::mt19937_64 random(2);
    std::vector<Extended> values;
    for (int n = 0; n < 300000; ++n) {
        // Normal, subnormal and beyond the largest single; every fifth significand ends
        // exactly half-way between two singles (bit 39 set, nothing below).
        const auto exponent = static_cast<std::int32_t>(random() % 320) - 180;
        std::uint64_t significand = random() | (std::uint64_t{1} << 63);
        if (n % 5 == 0) {
            significand =
                (significand & ~((std::uint64_t{1} << 40) - 1)) | (std::uint64_t{1} << 39);
        }
        values.push_back(Extended::FromParts(n % 2 == 1, significand, exponent - 63));
    }
    for (const Extended& value : values) {
        const float expected = static_cast<float>(ToLongDouble(value));
        const float actual = value.ToSingle();
        ASSERT_TRUE(std::memcmp(&expected, &actual, sizeof expected) == 0)
            << Describe(value) << ": " << actual << ", x87 " << expected;
    }
}

TEST(ExtendedTest, IntegerRoundingsEqualTheLibraryOnes) {
    if (!kX87) {
        GTEST_SKIP() << kNoX87;
    }
    std::mt19937_64 random(3);
    std::vector<long double> values = {
        0.5L,        1.5L,   2.5L,    -0.5L,          -1.5L,           -2.5L,
        0.49999999L, 1e-30L, -1e-30L, 0x1p62L + 0.5L, -0x1p62L - 1.5L, 0x1p63L - 1.0L};
    for (int n = 0; n < 200000; ++n) {
        const auto exponent = static_cast<int>(random() % 140) - 75;  // mostly within 64 bits
        const long double magnitude = std::ldexp(
            static_cast<long double>(random() | (std::uint64_t{1} << 63)), exponent - 63);
        values.push_back(n % 2 ? -magnitude : magnitude);
        // Halves: a whole number and a half.
        values.push_back(static_cast<long double>(static_cast<std::int64_t>(random() >> 20)) +
                         (n % 2 ? 0.5L : -0.5L));
    }
    for (long double value : values) {
        if (std::fabs(value) >= 0x1p62L) {
            continue;  // beyond, Extended gives the ends of the 64-bit range
        }
        const Extended extended = FromLongDouble(value);
        ASSERT_EQ(Nearest(extended), static_cast<std::int64_t>(std::nearbyint(value))) << value;
        ASSERT_EQ(Trunc(extended), static_cast<std::int64_t>(std::trunc(value))) << value;
        ASSERT_EQ(Floor(extended), static_cast<std::int64_t>(std::floor(value))) << value;
        ASSERT_EQ(Ceil(extended), static_cast<std::int64_t>(std::ceil(value))) << value;
    }
}

TEST(ExtendedTest, IntegerRoundingsSaturateBeyondSixtyFourBits) {
    const Extended huge = Extended::FromParts(false, std::uint64_t{1} << 63, 10);
    EXPECT_EQ(Nearest(huge), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Floor(-huge), std::numeric_limits<std::int64_t>::min());
    const Extended twoToThe63 = Extended::FromParts(false, std::uint64_t{1} << 63, 0);
    EXPECT_EQ(Trunc(twoToThe63), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Trunc(-twoToThe63), std::numeric_limits<std::int64_t>::min());
    // Just below 2^63: rounding up carries to 2^63, which saturates.
    const Extended below = Extended::FromParts(false, ~std::uint64_t{0}, -1);  // 2^63 - 0.5
    EXPECT_EQ(Floor(below), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Ceil(below), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace brenvik
