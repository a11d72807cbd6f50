#include "resample/Kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brenvik {
namespace {

TEST(NormalizedSincTest, IsOneAtZero) {
    EXPECT_EQ(NormalizedSinc(0.0f), 1.0f);
}

TEST(NormalizedSincTest, IsTinyButNotZeroAtWholeNumbers) {
    // pi * n rounded to a single is not pi * n, so the sine does not vanish.
    for (float n : {1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(n);
        EXPECT_NE(NormalizedSinc(n), 0.0f);
        EXPECT_LT(std::fabs(NormalizedSinc(n)), 1e-7f);
    }
}

// The sine and quotient in extended, rounded to single: what every value must equal.
float ExtendedSinc(float x) {
    const long double pi = std::acos(-1.0L);
    const float t = static_cast<float>(pi * x);
    return static_cast<float>(std::sin(static_cast<long double>(t)) / t);
}

float FloatAfter(float x, std::int32_t steps) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    bits += static_cast<std::uint32_t>(steps);
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The kernel's arguments lie in [0, 3] and, divided by 3, in [0, 1]: a spread over all of
// it, and every single near the whole numbers and thirds, where the sine is close to zero
// or the quotient close to a simple value.
TEST(NormalizedSincTest, EqualsTheExtendedQuotientEverywhere) {
    std::vector<float> arguments;
    for (float x = 1e-30f; x < 3.0f; x = FloatAfter(x, 1021)) {
        arguments.push_back(x);
    }
    // From 1/4 on the sine needs its argument reduced: the slow, error-prone part.
    for (float x = 0.25f; x < 3.0f; x = FloatAfter(x, 97)) {
        arguments.push_back(x);
    }
    for (float centre : {1.0f / 3, 2.0f / 3, 1.0f, 2.0f, 3.0f}) {
        for (std::int32_t k = -3000; k <= 3000; ++k) {
            arguments.push_back(FloatAfter(centre, k));
        }
    }
    std::size_t mismatches = 0;
    for (float x : arguments) {
        if (NormalizedSinc(x) != ExtendedSinc(x) && ++mismatches <= 5) {
            ADD_FAILURE() << "x = " << std::hexfloat << x;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << arguments.size();
}

// Where the quotient lies next to the middle between two singles, the double and extended
// routes could round differently: every single argument from 1/16 to 3 whose double
// quotient is within 2^-40 (relative) of such a middle.
TEST(NormalizedSincTest, EqualsTheExtendedQuotientNextToRoundingBoundaries) {
    std::size_t checked = 0;
    for (float x = 0.0625f; x < 3.0f; x = FloatAfter(x, 1)) {
        const auto t = static_cast<float>(std::acos(-1.0L) * x);
        const double quotient = std::sin(static_cast<double>(t)) / t;
        const float rounded = static_cast<float>(quotient);
        const float neighbour = quotient > rounded ? FloatAfter(rounded, rounded > 0 ? 1 : -1)
                                                   : FloatAfter(rounded, rounded > 0 ? -1 : 1);
        const double middle = (static_cast<double>(rounded) + neighbour) / 2;
        if (std::fabs(quotient - middle) > std::fabs(quotient) * 0x1p-40) {
            continue;
        }
        ++checked;
        EXPECT_EQ(NormalizedSinc(x), ExtendedSinc(x)) << "x = " << std::hexfloat << x;
    }
    EXPECT_GT(checked, 0u);
}

struct KernelValue {
    float x;
    float expected;
    float tolerance;
};

class Lanczos3KernelValueTest : public ::testing::TestWithParam<KernelValue> {};

TEST_P(Lanczos3KernelValueTest, MatchesKnownValueOnBothSides) {
    const KernelValue value = GetParam();
    EXPECT_NEAR(Lanczos3Kernel(value.x), value.expected, value.tolerance);
    EXPECT_EQ(Lanczos3Kernel(-value.x), Lanczos3Kernel(value.x));
}

INSTANTIATE_TEST_SUITE_P(
    HalfAndWholeNumbers, Lanczos3KernelValueTest,
    ::testing::Values(KernelValue{0.0f, 1.0f, 0.0f}, KernelValue{0.5f, 0.607927f, 5e-7f},
                      KernelValue{1.5f, -0.135095f, 5e-7f}, KernelValue{2.5f, 0.024317f, 5e-7f},
                      KernelValue{1.0f, -2.3e-8f, 0.05e-8f}, KernelValue{2.0f, 1.15e-8f, 0.05e-8f},
                      KernelValue{3.0f, 0.0f, 0.0f}, KernelValue{3.5f, 0.0f, 0.0f},
                      KernelValue{1e30f, 0.0f, 0.0f}));

TEST(Lanczos3KernelTest, ValuesAtOneAndTwoRoundToWeightZero) {
    for (float x : {1.0f, 2.0f}) {
        SCOPED_TRACE(x);
        EXPECT_NE(Lanczos3Kernel(x), 0.0f);
        EXPECT_EQ(std::nearbyint(static_cast<long double>(Lanczos3Kernel(x)) * 256), 0.0L);
    }
}

TEST(Lanczos3KernelTest, IsZeroFromThreeOutward) {
    EXPECT_NE(Lanczos3Kernel(std::nextafter(3.0f, 0.0f)), 0.0f);
    EXPECT_EQ(Lanczos3Kernel(3.0f), 0.0f);
    EXPECT_EQ(Lanczos3Kernel(-3.0f), 0.0f);
    EXPECT_EQ(Lanczos3Kernel(std::numeric_limits<float>::infinity()), 0.0f);
}

}  // namespace
}  // namespace brenvik
