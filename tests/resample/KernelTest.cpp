#include "resample/Kernel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "resample/SincTable.h"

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

// The x87 extended format of long double is the reference of the tests below that compare
// with ExtendedSinc; where long double is another format (arm64) they are skipped, and the
// recorded values further down hold the kernel to the same results.
constexpr bool kX87 = std::numeric_limits<long double>::digits == 64;

constexpr const char* kNoX87 = "long double is not the x87 extended format here";

// The sine and quotient in extended, rounded to single, of the single t.
float ExtendedSincOfSingle(float t) {
    return static_cast<float>(std::sin(static_cast<long double>(t)) / t);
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
    if (!kX87) {
        GTEST_SKIP() << kNoX87;
    }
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
    if (!kX87) {
        GTEST_SKIP() << kNoX87;
    }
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

// The table of the arguments where the double quotient cannot decide: ascending (it is
// searched by halves), and each quotient the extended one.
TEST(SincTableTest, IsAscendingAndHoldsTheExtendedQuotients) {
    for (std::size_t n = 1; n < kSincTable.size(); ++n) {
        EXPECT_LT(kSincTable[n - 1].argument, kSincTable[n].argument) << n;
    }
    if (!kX87) {
        GTEST_SKIP() << kNoX87;
    }
    for (const SincTableEntry& entry : kSincTable) {
        const auto t = std::bit_cast<float>(entry.argument);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(ExtendedSincOfSingle(t)), entry.quotient)
            << std::hexfloat << t;
    }
}

// Values of the kernel whose sine quotients come from the table (recorded with the x87
// extended route), and a few from the double route: the same bits on every machine.
struct RecordedValue {
    std::uint32_t x;
    std::uint32_t sinc;    // NormalizedSinc(x)
    std::uint32_t kernel;  // Lanczos3Kernel(x)
};

class RecordedKernelValueTest : public ::testing::TestWithParam<RecordedValue> {};

TEST_P(RecordedKernelValueTest, IsTheSameOnEveryMachine) {
    const RecordedValue value = GetParam();
    const auto x = std::bit_cast<float>(value.x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(NormalizedSinc(x)), value.sinc) << std::hexfloat << x;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Lanczos3Kernel(x)), value.kernel) << std::hexfloat << x;
    if (kX87) {
        EXPECT_EQ(NormalizedSinc(x), ExtendedSinc(x));
    }
}

// x whose t (or the t of x / 3) is in the table, then whole and half numbers.
INSTANTIATE_TEST_SUITE_P(
    TableAndDoubleRoutes, RecordedKernelValueTest,
    ::testing::Values(
        RecordedValue{0x390d23e0, 0x3f800000, 0x3f800000},  // sinc(x): t = 0x1.bb67a2p-12
        RecordedValue{0x39d3b5d0, 0x3f7ffffc, 0x3f7ffffc},  // kernel: t of x / 3 = 0x1.bb67a2p-12
        RecordedValue{0x39747644, 0x3f7fffff, 0x3f7fffff},  // sinc(x): t = 0x1.7ffffep-11
        RecordedValue{0x3a3758b3, 0x3f7ffff3, 0x3f7ffff2},  // kernel: t of x / 3 = 0x1.7ffffep-11
        RecordedValue{0x3a117be7, 0x3f7ffff8, 0x3f7ffff7},  // sinc(x): t = 0x1.c90d2cp-10
        RecordedValue{0x3ada39da, 0x3f7fffb4, 0x3f7fffac},  // kernel: t of x / 3 = 0x1.c90d2cp-10
        RecordedValue{0x3b198d0e, 0x3f7fff68, 0x3f7fff57},  // sinc(x): t = 0x1.e2650ap-8
        RecordedValue{0x3be65395, 0x3f7ffaad, 0x3f7ffa15},  // kernel: t of x / 3 = 0x1.e2650ap-8
        RecordedValue{0x3c213406, 0x3f7ff591, 0x3f7ff468},  // sinc(x): t = 0x1.fa6f52p-6
        RecordedValue{0x3cf1ce09, 0x3f7fa21e, 0x3f7f97b3},  // kernel: t of x / 3 = 0x1.fa6f52p-6
        RecordedValue{0x3d33a521, 0x3f7f30d5, 0x3f7f19de},  // sinc(x): t = 0x1.1a2f8ep-3
        RecordedValue{0x3e06bbd9, 0x3f78c594, 0x3f77fc42},  // kernel: t of x / 3 = 0x1.1a2f8ep-3
        RecordedValue{0x3e826a6c, 0x3f658a32, 0x3f62d3d9},  // sinc(x): t = 0x1.99b68ap-1
        RecordedValue{0x3f439fa2, 0x3e8ff470, 0x3e81135e},  // kernel: t of x / 3 = 0x1.99b68ap-1
        RecordedValue{0x4035a40d, 0x3d5fa957, 0x3b4b1d62},  // sinc(x): t = 0x1.1d521cp+3
        RecordedValue{0x3f000000, 0x3f22f983, 0x3f1ba11c},  // 0.5
        RecordedValue{0x3f800000, 0xb2ef0965, 0xb2c5ae88},  // 1
        RecordedValue{0x40000000, 0x32ef0965, 0x3245ae87},  // 2
        RecordedValue{0x40200000, 0x3e026136, 0x3cc734a0}   // 2.5
        ));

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
