// ResampleBitmap against the independent implementation in support/ReferenceResampler:
// the whole pixel block (pad bytes included) must agree byte for byte, so that a weight,
// a rounding or a reflection that differs anywhere shows up.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "resample/Resampler.h"
#include "resample/support/ReferenceResampler.h"
#include "resample/support/TestPictures.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik {
namespace {

// The exponents drawn stay between -40 and 40, well inside the normal single range outside which
// RoundToSingle throws.
TEST(ReferenceRoundingTest, RoundToSingleAgreesWithTheConversion) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<long double> magnitude(-40.0L, 40.0L);
    for (int n = 0; n < 100000; ++n) {
        // Drawing the exponent rather than the value spreads the numbers evenly over the powers of
        // two; odd n gives the negative ones.
        const long double value = std::exp2(magnitude(random)) * (n % 2 ? -1 : 1);
        ASSERT_EQ(reference::RoundToSingle(value), static_cast<float>(value)) << value;
    }
    // Exact ties between two singles go to the even one.
    for (float f : {1.0f, 1.5f, 3.0f, 1e-8f, 12345.678f}) {
        // Half the gap to the next single. For 1.0f the gap is 2^-23, so the tie is 1 + 2^-24,
        // which long double holds exactly, and it must go back to 1.0f, whose significand is even.
        const long double halfUlp = (static_cast<long double>(std::nextafter(f, 1e30f)) - f) / 2;
        const long double tie = f + halfUlp;
        EXPECT_EQ(reference::RoundToSingle(tie), static_cast<float>(tie)) << f;
    }
}

TEST(ReferenceKernelTest, AgreesBitForBit) {
    std::mt19937 random(2);
    // Goes past 3 on both sides so that the cut-off to zero is drawn too.
    std::uniform_real_distribution<float> argument(-3.25f, 3.25f);
    for (int n = 0; n < 200000; ++n) {
        const float x = argument(random);
        ASSERT_EQ(Lanczos3Kernel(x), reference::Kernel(x)) << x;
    }
    // Steps of a thousandth hit the special arguments that random draws would hardly meet: exactly
    // 0, where the sinc is set to 1, the whole numbers, and -3 and 3, where the kernel ends.
    for (int n = -3000; n <= 3000; ++n) {
        const float x = static_cast<float>(n) / 1000;
        ASSERT_EQ(Lanczos3Kernel(x), reference::Kernel(x)) << x;
    }
}

struct SizeCase {
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t width;
    std::int32_t height;
    PixelFormat format = PixelFormat::Rgb24;
    bool blackAndWhite = false;  // only 0 and 255: the largest overshoots and clamps
};

std::string Describe(const SizeCase& c) {
    return std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
           std::to_string(c.width) + "x" + std::to_string(c.height) +
           (c.format == PixelFormat::Rgb32 ? ", 32 bits" : "") +
           (c.blackAndWhite ? ", black and white" : "");
}

// Cases run in groups, one test per group, so that the suite stays quick to run.
struct CaseGroup {
    std::string name;
    std::vector<SizeCase> cases;
};

Bitmap SourceFor(const SizeCase& c, unsigned seed) {
    std::mt19937 random(seed);
    Bitmap picture = testing::RandomPicture(c.sourceWidth, c.sourceHeight, random, c.format);
    if (c.blackAndWhite && !picture.Empty()) {
        // Runs over the whole block. Pad bytes are 0 and stay 0, so they still compare equal
        // afterwards.
        for (std::size_t i = 0; i < picture.PixelBlockSize(); ++i) {
            picture.PixelBlock()[i] = picture.PixelBlock()[i] < 128 ? 0 : 255;
        }
    }
    return picture;
}

// The sizes are compared first because the loop indexes both blocks with one counter. The
// assertions only leave this function, so a caller has to check for a fatal failure itself.
void ExpectSameBytes(const Bitmap& actual, const Bitmap& expected) {
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    ASSERT_EQ(actual.Format(), expected.Format());
    ASSERT_EQ(actual.PixelBlockSize(), expected.PixelBlockSize());
    for (std::size_t i = 0; i < actual.PixelBlockSize(); ++i) {
        // Rows are stored bottom-up. With 3 rows of 12 bytes, byte 25 lies in stored row 2, which
        // is picture row 0, at column 1.
        const std::size_t row = expected.Height() - 1 - i / expected.BytesPerRow();
        const std::size_t column = i % expected.BytesPerRow();
        ASSERT_EQ(actual.PixelBlock()[i], expected.PixelBlock()[i])
            << "first difference in row " << row << ", byte " << column;
    }
}

void CompareWithReference(const SizeCase& c) {
    // The seed depends only on the source size, so a failing case gives the same picture on each
    // run: 600x3 has seed 600 * 7919 + 3 = 4751403.
    Bitmap picture = SourceFor(c, static_cast<unsigned>(c.sourceWidth * 7919 + c.sourceHeight));
    // Must come before ResampleBitmap, which replaces the picture in place.
    const Bitmap expected = reference::Resample(picture, c.width, c.height);
    ResampleBitmap(c.width, c.height, KernelLanczos3, 0.0f, picture);
    ExpectSameBytes(picture, expected);
}

class ReferenceComparisonTest : public ::testing::TestWithParam<CaseGroup> {};

TEST_P(ReferenceComparisonTest, PixelBlocksAreIdentical) {
    for (const SizeCase& c : GetParam().cases) {
        SCOPED_TRACE(Describe(c));
        // Stops the group at its first differing case; a plain call would carry on after a failed
        // ASSERT in the helper. The trace above names the case.
        ASSERT_NO_FATAL_FAILURE(CompareWithReference(c));
    }
}

std::vector<SizeCase> ShortLineCases() {
    // Lines of 1 to 5 pixels, to 1 to 6 pixels, on either axis: supports wider than the
    // line, reflected more than once.
    std::vector<SizeCase> cases;
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> other(1, 9);
    for (std::int32_t source = 1; source <= 5; ++source) {
        for (std::int32_t target = 1; target <= 6; ++target) {
            // Each pair of lengths is used once as widths and once as heights, with the other axis
            // drawn from 1 to 9, which gives 5 * 6 * 2 = 60 cases. Braced lists are evaluated left
            // to right, so the draws have a fixed order.
            cases.push_back({source, other(random), target, other(random)});
            cases.push_back({other(random), source, other(random), target});
        }
    }
    return cases;
}

std::vector<SizeCase> RandomCases() {
    std::vector<SizeCase> cases;
    std::mt19937 random(4);
    std::uniform_int_distribution<std::int32_t> length(1, 40);
    for (int n = 0; n < 150; ++n) {
        SizeCase c{length(random), length(random), length(random), length(random)};
        // The periods 5 and 3 share no factor, so the two options also meet: n = 10 is both 32
        // bits and black and white.
        c.format = n % 5 == 0 ? PixelFormat::Rgb32 : PixelFormat::Rgb24;
        c.blackAndWhite = n % 3 == 1;
        cases.push_back(c);
    }
    return cases;
}

// The scale is (target - 1) / (source - 1), or the plain ratio when either length is 1, and the
// largest weight is 256 times the scale. For 6000 to 13 that is 256 * 12 / 5999 = 0.512, rounded
// to 1; for 6000 to 12 it is 0.469, rounded to 0.
std::vector<SizeCase> LargeFactorCases() {
    return {
        // Reductions by hundreds, around the factor 512 where weights vanish, including the
        // exact tie 256 / 512 = 0.5 that rounds to 0.
        {6000, 1, 13, 1},
        {6000, 2, 12, 2},
        {600, 3, 2, 5},
        {1, 513, 1, 2},
        {513, 1, 2, 1},
        {769, 1, 3, 1},
        {257, 2, 2, 2},
        {1100, 2, 2, 1},
        {300, 30, 1, 1},
        {200, 30, 37, 29},
        {30, 200, 29, 37},
        // Enlargements by tens, from lines of one to three pixels.
        {2, 3, 97, 41},
        {1, 1, 50, 3},
        {3, 1, 1, 60},
        {7, 5, 61, 43},
        // Factor two and near it, where the weights of a midpoint add up to 254.
        {4, 4, 7, 7},
        {5, 9, 9, 17},
        {100, 3, 199, 5},
        {64, 48, 32, 24},
        {63, 47, 31, 23},
        {101, 3, 51, 2},
    };
}

std::vector<CaseGroup> CaseGroups() {
    std::vector<CaseGroup> groups;
    // Cuts a list into runs of the given size, the last one shorter if the list does not divide
    // evenly. The number after the name is the run's index: 60 short-line cases in twelves become
    // ShortLines0 to ShortLines4.
    const auto addInGroupsOf = [&groups](const std::string& name, std::vector<SizeCase> cases,
                                         std::size_t size) {
        for (std::size_t start = 0; start < cases.size(); start += size) {
            CaseGroup group{name + std::to_string(start / size), {}};
            for (std::size_t n = start; n < cases.size() && n < start + size; ++n) {
                group.cases.push_back(cases[n]);
            }
            groups.push_back(group);
        }
    };
    addInGroupsOf("ShortLines", ShortLineCases(), 12);
    addInGroupsOf("RandomSizes", RandomCases(), 15);
    addInGroupsOf("LargeFactors", LargeFactorCases(), 3);
    return groups;
}

// GoogleTest requires these names to be unique and free of spaces and punctuation, so a new group
// name has to keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(Pictures, ReferenceComparisonTest, ::testing::ValuesIn(CaseGroups()),
                         [](const ::testing::TestParamInfo<CaseGroup>& info) {
                             return info.param.name;
                         });

TEST(ReferenceComparisonBmpTest, WrittenFilesAreIdentical) {
    const test::TempFolder folder;
    for (const SizeCase& c : {SizeCase{37, 23, 11, 64}, SizeCase{5, 2, 9, 3},
                              SizeCase{40, 40, 13, 7, PixelFormat::Rgb32}}) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight));
        Bitmap picture = SourceFor(c, 5);
        const Bitmap expected = reference::Resample(picture, c.width, c.height);
        ResampleBitmap(c.width, c.height, KernelLanczos3, 0.0f, picture);
        picture.SaveBmpFile(folder / "resampled.bmp");
        expected.SaveBmpFile(folder / "reference.bmp");
        const std::vector<std::uint8_t> written = test::ReadFileBytes(folder / "resampled.bmp");
        // Without this, two files that both read back as empty would count as identical.
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(written, test::ReadFileBytes(folder / "reference.bmp"));
    }
}

}  // namespace
}  // namespace brenvik
