/*
 * Checks how weighted sums over a gathered line become bytes. GatherChannels loads a line of
 * pixels into buffers that each thread has for itself, and ApplyContributors then reads them for
 * one entry, so a gather has to come before the applies that depend on it. Quotients are truncated
 * and clamped to 0..255; a weight sum of zero takes the unsigned sum shifted right by 8 instead of
 * a division. The fixture releases the buffers after each test.
 */
#include "resample/reference/ChannelLines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "imaging/Bitmap.h"
#include "resample/Contributors.h"
#include "resample/support/TestPictures.h"

namespace brenvik {
namespace {

using Bgr = std::array<std::uint8_t, 3>;

// N is set with the vector because it, not the vector's size, tells how many contributors count;
// an empty list gives N = 0.
TContributorEntry Entry(const std::vector<TContributor>& contributors) {
    TContributorEntry entry;
    entry.Contributors = contributors;
    entry.N = static_cast<std::int32_t>(contributors.size());
    return entry;
}

// Gathers a line whose three channels hold the given values (blue = green = red).
void GatherGrey(const std::vector<std::uint8_t>& values) {
    std::vector<std::uint8_t> pixels;
    for (std::uint8_t v : values) {
        pixels.insert(pixels.end(), {v, v, v});
    }
    // The length counts pixels, not bytes; the 3 is the step in bytes from one pixel to the next.
    GatherChannels(static_cast<std::int32_t>(values.size()), 3, pixels.data());
}

class ChannelLinesTest : public ::testing::Test {
  protected:
    ~ChannelLinesTest() override { ReleaseChannelLines(); }
};

TEST_F(ChannelLinesTest, ReductionSumsAreDividedAndTruncated) {
    // One channel of the seven-to-four reduction: sums 4740, 30115, 59805 and 65430 over
    // W = 256 give 18, 117, 233 and 255 (18.5 and 233.6 are truncated, 255.6 clamps).
    GatherGrey({0, 60, 120, 180, 240, 250, 255});
    // Entry 0 traced: 3 * 250, -17 * 180 and 78 * 60 each come twice and 128 * 0 once, so 1500 -
    // 6120 + 9360 = 4740, and 4740 / 256 is cut to 18.
    const std::vector<std::vector<TContributor>> entries = {
        {{3, 5}, {-17, 3}, {78, 1}, {128, 0}, {78, 1}, {-17, 3}, {3, 5}},
        {{3, 3}, {-17, 1}, {78, 1}, {128, 2}, {78, 3}, {-17, 5}, {3, 6}},
        {{3, 1}, {-17, 1}, {78, 3}, {128, 4}, {78, 5}, {-17, 6}, {3, 4}},
        {{3, 1}, {-17, 3}, {78, 5}, {128, 6}, {78, 6}, {-17, 4}, {3, 2}},
    };
    const std::vector<std::uint8_t> expected = {18, 117, 233, 255};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint8_t v = expected[i];
        EXPECT_EQ(ApplyContributors(Entry(entries[i])), (Bgr{v, v, v})) << "entry " << i;
    }
}

TEST_F(ChannelLinesTest, KeepsBlueGreenRedApart) {
    const std::vector<std::uint8_t> pixels = {10, 20, 30, 40, 50, 60};  // B G R, B G R
    GatherChannels(2, 3, pixels.data());
    // A single weight of 256 divides out again (256 * 10 / 256 = 10), so the pixel comes back
    // unchanged and swapped channels would show.
    EXPECT_EQ(ApplyContributors(Entry({{256, 0}})), (Bgr{10, 20, 30}));
    EXPECT_EQ(ApplyContributors(Entry({{256, 1}})), (Bgr{40, 50, 60}));
    EXPECT_EQ(ApplyContributors(Entry({{128, 0}, {128, 1}})), (Bgr{25, 35, 45}));
}

TEST_F(ChannelLinesTest, DividesByTheActualWeightSum) {
    // W = 254: 255 * 254 / 254 stays 255 where a division by 256 would give 253.
    GatherGrey({255, 255, 255, 255});
    const TContributorEntry midpoint =
        Entry({{6, 2}, {-35, 1}, {156, 0}, {156, 1}, {-35, 2}, {6, 3}});
    EXPECT_EQ(ApplyContributors(midpoint), (Bgr{255, 255, 255}));
    // The enlargement example: 10, 200, 50, 250 between pixels 0 and 1 gives 101.
    GatherGrey({10, 200, 50, 250});
    // 300 - 7000 + 1560 + 31200 - 1750 + 1500 = 25810, and 25810 / 254 = 101.6 is truncated.
    EXPECT_EQ(ApplyContributors(midpoint), (Bgr{101, 101, 101}));
}

TEST_F(ChannelLinesTest, NegativeQuotientsBecomeZero) {
    GatherGrey({0, 255});
    // (-10 * 255 + 20 * 0) / 10 = -255 -> 0.
    EXPECT_EQ(ApplyContributors(Entry({{20, 0}, {-10, 1}})), (Bgr{0, 0, 0}));
}

struct ZeroWeightCase {
    std::vector<std::uint8_t> values;
    std::vector<TContributor> contributors;
    std::uint8_t expected;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one ChannelLinesTest already has.
class ZeroWeightSumTest : public ChannelLinesTest,
                          public ::testing::WithParamInterface<ZeroWeightCase> {};

// The contributors of each case add up to weight 0. In the last case -255 read as unsigned is
// 4294967041, which shifted by 8 is 16777215 and clamps to 255; with a nonzero weight sum a
// negative quotient gives 0 instead.
TEST_P(ZeroWeightSumTest, ShiftsTheUnsignedSum) {
    const ZeroWeightCase c = GetParam();
    GatherGrey(c.values);
    const std::uint8_t v = c.expected;
    EXPECT_EQ(ApplyContributors(Entry(c.contributors)), (Bgr{v, v, v}));
}

INSTANTIATE_TEST_SUITE_P(Sums, ZeroWeightSumTest,
                         ::testing::Values(
                             // No contributors: 0.
                             ZeroWeightCase{{200}, {}, 0},
                             // Sum 255 >> 8 = 0.
                             ZeroWeightCase{{255, 0}, {{1, 0}, {-1, 1}}, 0},
                             // Sum 508 >> 8 = 1.
                             ZeroWeightCase{{255, 1}, {{2, 0}, {-2, 1}}, 1},
                             // Sum 257 * 255 - 255 = 65280, 65280 >> 8 = 255.
                             ZeroWeightCase{{255, 255, 0}, {{257, 0}, {-1, 1}, {-256, 2}}, 255},
                             // Sum 512 * 255 = 130560, 130560 >> 8 = 510 -> 255.
                             ZeroWeightCase{{255, 0, 0}, {{512, 0}, {-256, 1}, {-256, 2}}, 255},
                             // A negative sum read as unsigned is huge: 255.
                             ZeroWeightCase{{0, 255}, {{1, 0}, {-1, 1}}, 255}));

struct ClampCase {
    std::int32_t value;
    std::uint8_t expected;
};

// ClampChannel needs no gathered line, so this suite does without the releasing fixture.
class ClampChannelTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampChannelTest, LimitsToAByte) {
    EXPECT_EQ(ClampChannel(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ClampChannelTest,
                         ::testing::Values(ClampCase{INT32_MIN, 0}, ClampCase{-1, 0},
                                           ClampCase{0, 0}, ClampCase{1, 1}, ClampCase{128, 128},
                                           ClampCase{255, 255}, ClampCase{256, 255},
                                           ClampCase{INT32_MAX, 255}));

TEST_F(ChannelLinesTest, GathersAColumnTopDownThroughTheRowStride) {
    // Rows are stored bottom-up, so stepping from the top row to the next is a negative step.
    const Bitmap picture = testing::PictureFromRows({{1, 2, 3, 4, 5, 6},  //
                                                     {7, 8, 9, 10, 11, 12},
                                                     {13, 14, 15, 16, 17, 18}});
    ASSERT_LT(picture.RowStride(), 0);
    // Starts at the top row's second pixel, 3 bytes in, and steps by whole rows, so the three
    // pixels gathered are one column.
    GatherChannels(3, picture.RowStride(), picture.RowPointer(0) + 3);
    EXPECT_EQ(ApplyContributors(Entry({{256, 0}})), (Bgr{4, 5, 6}));
    EXPECT_EQ(ApplyContributors(Entry({{256, 1}})), (Bgr{10, 11, 12}));
    EXPECT_EQ(ApplyContributors(Entry({{256, 2}})), (Bgr{16, 17, 18}));
}

TEST_F(ChannelLinesTest, EachThreadHasItsOwnLines) {
    GatherGrey({40, 50});
    std::uint8_t otherThreadValue = 0;
    std::thread other([&otherThreadValue] {
        GatherGrey({90, 100});
        otherThreadValue = ApplyContributors(Entry({{256, 1}}))[0];
        // The fixture's destructor runs on the main thread and does not reach these lines, so the
        // thread releases them itself before it ends.
        ReleaseChannelLines();
    });
    other.join();
    EXPECT_EQ(otherThreadValue, 100);
    // Had the threads shared their lines, pixel 1 would now be 100 or released, not 50.
    EXPECT_EQ(ApplyContributors(Entry({{256, 1}})), (Bgr{50, 50, 50}));
}

}  // namespace
}  // namespace brenvik
