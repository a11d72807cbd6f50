// The size rules against their definition in the x87 extended format (long double with a
// 64-bit significand): each quotient and product rounded to extended, then to the nearest
// integer. Skipped where long double is another format (arm64); the rules' own cases in
// ResizeJobTest run everywhere.

#include "pipeline/TargetSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "base/Error.h"

namespace brenvik {
namespace {

class TargetSizeAgainstExtendedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::numeric_limits<long double>::digits != 64) {
            GTEST_SKIP() << "long double is not the x87 extended format here";
        }
    }

    // Nearest(a / b * c) in x87 extended, or nothing beyond 32 bits.
    static bool Rule(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t& side) {
        const long double value = std::nearbyint(static_cast<long double>(a) / b * c);
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        side = static_cast<std::int32_t>(value);
        return true;
    }

    static void ExpectDerived(std::int32_t sourceWidth, std::int32_t sourceHeight,
                              std::int32_t width) {
        std::int32_t height = 0;
        if (!Rule(width, sourceWidth, sourceHeight, height)) {
            EXPECT_THROW(ComputeTargetSize(sourceWidth, sourceHeight, width, 0, false),
                         OutOfResourcesError);
            return;
        }
        ASSERT_EQ(ComputeTargetSize(sourceWidth, sourceHeight, width, 0, false),
                  (TargetSize{width, height}))
            << width << " of " << sourceWidth << "x" << sourceHeight;
    }
};

// Every percentage from 1 to 100 of every side up to 65535 (a JPEG's largest).
TEST_F(TargetSizeAgainstExtendedTest, PercentOfEverySide) {
    for (std::int32_t side = 1; side <= 65535; ++side) {
        for (std::int32_t percent = 1; percent <= 100; ++percent) {
            std::int32_t expected = 0;
            ASSERT_TRUE(Rule(side, 100, percent, expected));
            const TargetSize size = ComputeTargetSize(side, side, percent, percent, true);
            ASSERT_EQ(size.width, expected) << percent << " % of " << side;
        }
    }
}

// The derived side for every source and given side up to 96, and random ones of all sizes
// (negative ones too, as a damaged key file could hold).
TEST_F(TargetSizeAgainstExtendedTest, DerivedSide) {
    for (std::int32_t sourceWidth = 1; sourceWidth <= 96; ++sourceWidth) {
        for (std::int32_t sourceHeight = 1; sourceHeight <= 96; ++sourceHeight) {
            for (std::int32_t width = 1; width <= 96; ++width) {
                ASSERT_NO_FATAL_FAILURE(ExpectDerived(sourceWidth, sourceHeight, width));
            }
        }
    }
    std::mt19937 random(9);
    const auto anySide = [&random] {
        return static_cast<std::int32_t>(random() >> (random() % 32));
    };
    for (int n = 0; n < 300000; ++n) {
        const std::int32_t sourceWidth = std::max<std::int32_t>(1, anySide());
        const std::int32_t width = n % 50 == 0 ? -anySide() : anySide();
        ASSERT_NO_FATAL_FAILURE(ExpectDerived(sourceWidth, anySide(), width));
    }
}

}  // namespace
}  // namespace brenvik
