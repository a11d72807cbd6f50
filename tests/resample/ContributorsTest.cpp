/*
 * Pins down which weights and pixels BuildContributors lists for each target pixel of a line. It
 * also covers AxisScale, which supplies the scale passed in, and Reflect, which folds positions
 * beyond the line back into it. Hand-written lists come first, then edges, extreme reductions and
 * refused arguments, and last an independent implementation over many pairs of lengths. Lists are
 * compared through ValidContributors, so the order of contributors and repeated pixels matter as
 * much as the weights.
 */
#include "resample/Contributors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "resample/support/ReferenceResampler.h"

namespace brenvik {
namespace {

using Pairs = std::vector<std::pair<int, int>>;  // (Weight, Pixel)

// Reads the first N contributors rather than the whole vector, and keeps order and repeats, so
// comparing two results is strict about both.
Pairs ValidContributors(const TContributorEntry& entry) {
    Pairs pairs;
    for (std::int32_t n = 0; n < entry.N; ++n) {
        pairs.emplace_back(entry.Contributors[n].Weight, entry.Contributors[n].Pixel);
    }
    return pairs;
}

int WeightSum(const TContributorEntry& entry) {
    int sum = 0;
    for (const auto& [weight, pixel] : ValidContributors(entry)) {
        sum += weight;
    }
    return sum;
}

TContributorList Lanczos3List(std::int32_t sourceLength, std::int32_t targetLength) {
    return BuildContributors(sourceLength, targetLength, AxisScale(sourceLength, targetLength),
                             Lanczos3Kernel, 3.0f);
}

TEST(ContributorsTest, ReductionOfSevenToFourGivesTheListedContributors) {
    const TContributorList list = Lanczos3List(7, 4);
    // The scale is 3 / 6 = 0.5, so entry i is centred on pixel 2i and a pixel d away weighs K(d /
    // 2) * 128: 128, 78, -17 and 3 at d = 0, 1, 3 and 5. At d = 2 and 4 the kernel is zero and
    // nothing is stored. Entry 0 reaches positions -5, -3 and -1, which mirror to 5, 3 and 1.
    const std::vector<Pairs> expected = {
        {{3, 5}, {-17, 3}, {78, 1}, {128, 0}, {78, 1}, {-17, 3}, {3, 5}},
        {{3, 3}, {-17, 1}, {78, 1}, {128, 2}, {78, 3}, {-17, 5}, {3, 6}},
        {{3, 1}, {-17, 1}, {78, 3}, {128, 4}, {78, 5}, {-17, 6}, {3, 4}},
        {{3, 1}, {-17, 3}, {78, 5}, {128, 6}, {78, 6}, {-17, 4}, {3, 2}},
    };
    ASSERT_EQ(list.size(), 4u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ValidContributors(list[i]), expected[i]);
        EXPECT_EQ(WeightSum(list[i]), 256);
        EXPECT_GE(list[i].Contributors.capacity(), 13u);  // Trunc(2 * 6 + 1)
    }
}

TEST(ContributorsTest, EnlargementOfFourToSevenGivesTheListedContributors) {
    const TContributorList list = Lanczos3List(4, 7);
    // The scale is 6 / 3 = 2, so entry i is centred on i / 2. Even entries sit on a source pixel,
    // and their neighbours lie at whole distances where the kernel is zero. Odd entries sit
    // halfway, with weights K(0.5), K(1.5) and K(2.5) times 256, rounded to 156, -35 and 6; twice
    // their sum is 254, not 256.
    const std::vector<Pairs> expected = {
        {{256, 0}}, {{6, 2}, {-35, 1}, {156, 0}, {156, 1}, {-35, 2}, {6, 3}},
        {{256, 1}}, {{6, 1}, {-35, 0}, {156, 1}, {156, 2}, {-35, 3}, {6, 3}},
        {{256, 2}}, {{6, 0}, {-35, 1}, {156, 2}, {156, 3}, {-35, 3}, {6, 2}},
        {{256, 3}},
    };
    ASSERT_EQ(list.size(), 7u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ValidContributors(list[i]), expected[i]);
        EXPECT_EQ(WeightSum(list[i]), i % 2 == 0 ? 256 : 254);
        // Enlarging leaves the support at 3 pixels, so the room is 2 * 3 + 1.
        EXPECT_GE(list[i].Contributors.capacity(), 7u);
    }
}

class SameSizeContributorsTest : public ::testing::TestWithParam<int> {};

// At scale 1 each centre falls on a source pixel and the others are whole distances away, where
// the kernel vanishes, so nothing is blended.
TEST_P(SameSizeContributorsTest, EveryEntryIsItsOwnPixelAtFullWeight) {
    const int length = GetParam();
    const TContributorList list = Lanczos3List(length, length);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        EXPECT_EQ(ValidContributors(list[i]), (Pairs{{256, i}})) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, SameSizeContributorsTest,
                         ::testing::Values(1, 2, 3, 4, 5, 7, 64, 1001, 4000));

TEST(ContributorsTest, ReductionByMoreThan512StoresNothing) {
    // s = 11 / 5999: s * 256 is below 0.5, so every weight rounds to 0.
    const TContributorList list = Lanczos3List(6000, 12);
    ASSERT_EQ(list.size(), 12u);
    for (const TContributorEntry& entry : list) {
        // The list still has an entry for each target pixel; code that walks it has to cope with N
        // = 0.
        EXPECT_EQ(entry.N, 0);
    }
}

TEST(ContributorsTest, ReductionJustBelow512AveragesWithWeightOne) {
    // s = 12 / 5999: every weight that is not 0 is 1. K(d s) s 256 is 0.500015 at d = 57
    // pixels from the centre (rounds to 1) and 0.4996 at 58, so each entry takes the pixels
    // within 57 of its centre i / s. The first and last centres, 0 and 5999, sit on a pixel:
    // 57 on either side and their own, 115. The others lie between two pixels: 114.
    const TContributorList list = Lanczos3List(6000, 13);
    ASSERT_EQ(list.size(), 13u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const TContributorEntry& entry = list[i];
        EXPECT_EQ(entry.N, i == 0 || i == 12 ? 115 : 114);
        for (const auto& [weight, pixel] : ValidContributors(entry)) {
            EXPECT_EQ(weight, 1);
            EXPECT_GE(pixel, 0);
            EXPECT_LT(pixel, 6000);
        }
    }
}

TEST(ContributorsTest, RightEdgeRepeatsTheLastPixelAndLeftEdgeNeverRepeatsPixelZero) {
    const TContributorList list = Lanczos3List(7, 4);
    int lastPixelCount = 0;
    for (const auto& [weight, pixel] : ValidContributors(list[3])) {
        // Entry 3 is centred on pixel 6, and position 7 mirrors to 2 * 7 - 1 - 7 = 6 too. On the
        // left, position -1 mirrors to 1, so pixel 0 counts once.
        lastPixelCount += pixel == 6;
    }
    EXPECT_EQ(lastPixelCount, 2);
    int firstPixelCount = 0;
    for (const auto& [weight, pixel] : ValidContributors(list[0])) {
        firstPixelCount += pixel == 0;
    }
    EXPECT_EQ(firstPixelCount, 1);
}

struct ScaleCase {
    std::int32_t source;
    std::int32_t target;
    float expected;
};

class AxisScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// The scale is (target - 1) / (source - 1), which puts the end pixels of both lines on each other:
// 7 to 4 gives 3 / 6. With one pixel on either side that would be 0 or a division by zero, so
// target / source is used: 5 to 1 gives 0.2.
TEST_P(AxisScaleTest, UsesPlainRatioOnlyForOnePixelLines) {
    const ScaleCase c = GetParam();
    // Compared exactly, without a tolerance: the longer ratios are worked out in long double and
    // rounded to float once.
    EXPECT_EQ(AxisScale(c.source, c.target), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, AxisScaleTest,
    ::testing::Values(ScaleCase{7, 4, 0.5f}, ScaleCase{4, 7, 2.0f}, ScaleCase{5, 5, 1.0f},
                      ScaleCase{1, 1, 1.0f}, ScaleCase{5, 1, 0.2f}, ScaleCase{1, 5, 5.0f},
                      ScaleCase{3, 2, 0.5f}, ScaleCase{6000, 12, static_cast<float>(11.0L / 5999)},
                      ScaleCase{4000, 800, static_cast<float>(799.0L / 3999)},
                      ScaleCase{800, 4000, static_cast<float>(3999.0L / 799)}));

struct ReflectCase {
    std::int64_t index;
    std::int32_t length;
    std::int32_t expected;
};

class ReflectTest : public ::testing::TestWithParam<ReflectCase> {};

TEST_P(ReflectTest, MirrorsIntoTheLine) {
    const ReflectCase c = GetParam();
    EXPECT_EQ(Reflect(c.index, c.length), c.expected);
}

// A negative index i goes to -i and one past the end to 2 * length - 1 - i, repeated as needed: -9
// in a line of 4 goes to 9, -2, then 2. The pattern repeats every 2 * length - 1 positions, so
// 1000000000000 in a line of 2 acts like 1, its remainder by 3.
INSTANTIATE_TEST_SUITE_P(Indices, ReflectTest,
                         ::testing::Values(
                             // Inside, and once across either edge.
                             ReflectCase{0, 7, 0}, ReflectCase{6, 7, 6}, ReflectCase{-1, 7, 1},
                             ReflectCase{-2, 7, 2}, ReflectCase{-6, 7, 6}, ReflectCase{7, 7, 6},
                             ReflectCase{8, 7, 5}, ReflectCase{13, 7, 0},
                             // Short lines: reflected again until inside.
                             ReflectCase{-2, 2, 1}, ReflectCase{2, 2, 1}, ReflectCase{3, 2, 0},
                             ReflectCase{4, 2, 1}, ReflectCase{-3, 2, 0}, ReflectCase{5, 3, 0},
                             ReflectCase{-5, 3, 0}, ReflectCase{6, 3, 1}, ReflectCase{-9, 4, 2},
                             // A one-pixel line has only pixel 0.
                             ReflectCase{-3, 1, 0}, ReflectCase{0, 1, 0}, ReflectCase{4, 1, 0},
                             ReflectCase{-1000000000000LL, 1, 0},
                             ReflectCase{1000000000000LL, 2, 1}));

TEST(ReflectTest, EqualsReflectingAgainUntilInside) {
    for (std::int32_t length = 1; length <= 6; ++length) {
        for (std::int64_t index = -40; index <= 40; ++index) {
            std::int64_t mirrored = index;
            // Spells the rule out one reflection at a time, as a check on Reflect. The loop ends
            // because going past the right end and back brings the index 2 * length - 1 closer.
            while (length > 1 && (mirrored < 0 || mirrored >= length)) {
                mirrored = mirrored < 0 ? -mirrored : 2 * length - 1 - mirrored;
            }
            EXPECT_EQ(Reflect(index, length), length > 1 ? mirrored : 0)
                << "index " << index << ", length " << length;
        }
    }
}

TEST(ContributorsTest, RejectsUnusableArguments) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(BuildContributors(0, 4, 1.0f, Lanczos3Kernel, 3.0f), std::invalid_argument);
    EXPECT_THROW(BuildContributors(4, 0, 1.0f, Lanczos3Kernel, 3.0f), std::invalid_argument);
    EXPECT_THROW(BuildContributors(4, 4, 0.0f, Lanczos3Kernel, 3.0f), std::invalid_argument);
    EXPECT_THROW(BuildContributors(4, 4, 1.0f, Lanczos3Kernel, -1.0f), std::invalid_argument);
    // NaN makes every ordered comparison false, so a test such as radius < 0 alone would let it
    // through.
    EXPECT_THROW(BuildContributors(4, 4, 1.0f, Lanczos3Kernel, nan), std::invalid_argument);
    EXPECT_THROW(BuildContributors(4, 4, nan, Lanczos3Kernel, 3.0f), std::invalid_argument);
}

TEST(ContributorsTest, RefusesListsLargerThanAPixelBlockBeforeAllocating) {
    // A line of two billion pixels reduced to one would reserve room for 12 billion
    // contributors.
    const std::int32_t huge = std::numeric_limits<std::int32_t>::max();
    EXPECT_THROW(Lanczos3List(huge, 1), OutOfResourcesError);
    // These arguments are valid but too large, hence the other exception type. 2 * 1e20 + 1 is
    // beyond any 64-bit integer, so the size has to be judged before it is converted to one.
    EXPECT_THROW(BuildContributors(4, 4, 1.0f, Lanczos3Kernel, 1e20f), OutOfResourcesError);
}

// The independent implementation's weights, pair by pair, for every target pixel.
struct LengthPair {
    std::int32_t source;
    std::int32_t target;
};

void ExpectSameAsReference(LengthPair lengths) {
    const TContributorList list = Lanczos3List(lengths.source, lengths.target);
    // Stops here on a wrong size, since the loop below indexes the list up to the target length.
    ASSERT_EQ(list.size(), static_cast<std::size_t>(lengths.target));
    for (std::int32_t i = 0; i < lengths.target; ++i) {
        Pairs expected;
        for (const reference::Tap& tap : reference::TapsOf(i, lengths.source, lengths.target)) {
            expected.emplace_back(tap.weight, tap.pixel);
        }
        ASSERT_EQ(ValidContributors(list[i]), expected) << "entry " << i;
    }
}

TEST(ContributorsAgainstReferenceTest, MatchesForEveryPairOfShortLines) {
    // Lines up to 12 pixels: supports wider than the line, one-pixel lines, scales of 1.
    for (std::int32_t source = 1; source <= 12; ++source) {
        for (std::int32_t target = 1; target <= 12; ++target) {
            SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(target));
            // A fatal failure leaves just the helper that raised it; this passes it on, so the
            // first bad pair ends the test instead of all 144 running on.
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference({source, target}));
        }
    }
}

class ContributorsAgainstReferenceLengthTest : public ::testing::TestWithParam<LengthPair> {};

TEST_P(ContributorsAgainstReferenceLengthTest, MatchesIndependentWeightsInOrder) {
    ExpectSameAsReference(GetParam());
}

// Several pairs sit close to the reduction by 512 where weights vanish. For 513 to 2 the scale is
// 1 / 512, so the largest weight is exactly 0.5 before rounding; 1024 to 3 gives just over 0.5 and
// 6000 to 12 just under.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ContributorsAgainstReferenceLengthTest,
    ::testing::Values(LengthPair{6000, 12}, LengthPair{6000, 13}, LengthPair{5999, 13},
                      LengthPair{4000, 800}, LengthPair{3000, 600}, LengthPair{4000, 2000},
                      LengthPair{800, 4000}, LengthPair{1000, 999}, LengthPair{999, 1000},
                      LengthPair{3, 1000}, LengthPair{2, 513}, LengthPair{1023, 3},
                      LengthPair{513, 2}, LengthPair{1024, 3}, LengthPair{97, 31},
                      LengthPair{31, 97}, LengthPair{640, 480}, LengthPair{1920, 1080},
                      LengthPair{1, 300}, LengthPair{300, 1}),
    [](const ::testing::TestParamInfo<LengthPair>& info) {
        // Test names may hold only letters, digits and underscores and must differ within the
        // suite: 6000_to_12.
        return std::to_string(info.param.source) + "_to_" + std::to_string(info.param.target);
    });

}  // namespace
}  // namespace brenvik
