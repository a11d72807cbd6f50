#include "resample/Kernel.h"

#include <gtest/gtest.h>

#include <cmath>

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
