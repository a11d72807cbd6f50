/*
 * Checks the resampler against pixel values worked out beforehand, against properties such as flat
 * pictures staying flat, and in a few tests against the reference implementation. A typical test
 * builds a small picture from given rows or seeded random bytes, resizes it and reads the rows
 * back. ResampleBitmap replaces the picture it is given, so tests that need the source afterwards
 * copy it with Assign first. RowBytes and ChannelOfRow look at pixels only, while SameBlock
 * compares the pad bytes as well.
 */
#include "resample/Resampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "base/Error.h"
#include "resample/support/ReferenceResampler.h"
#include "resample/support/TestPictures.h"

namespace brenvik {
namespace {

using testing::ChannelOfRow;
using testing::PictureFromRows;
using testing::RandomPicture;
using testing::RowBytes;

// Passes radius 0, which stands for the kernel's own radius of 3, as RadiusZeroMeansThree checks.
void Resample(Bitmap& picture, std::int32_t width, std::int32_t height) {
    ResampleBitmap(width, height, KernelLanczos3, 0.0f, picture);
}

// A Rgb24 row whose blue channel holds the values and whose green and red are constant.
std::vector<std::uint8_t> BlueRow(const std::vector<std::uint8_t>& blue, std::uint8_t green,
                                  std::uint8_t red) {
    std::vector<std::uint8_t> row;
    for (std::uint8_t b : blue) {
        row.insert(row.end(), {b, green, red});
    }
    return row;
}

// Compares pad bytes too. The size test comes before memcmp because memcmp must not be given a
// null pointer, even for zero bytes.
bool SameBlock(const Bitmap& a, const Bitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.Format() == b.Format() &&
           a.PixelBlockSize() == b.PixelBlockSize() &&
           (a.PixelBlockSize() == 0 ||
            std::memcmp(a.PixelBlock(), b.PixelBlock(), a.PixelBlockSize()) == 0);
}

TEST(ResampleBitmapTest, ReducesSevenPixelRowsToFour) {
    Bitmap picture = PictureFromRows({BlueRow({0, 60, 120, 180, 240, 250, 255}, 0, 255),
                                      BlueRow({100, 100, 100, 100, 100, 100, 100}, 7, 9)});
    Resample(picture, 4, 2);
    ASSERT_EQ(picture.Width(), 4);
    ASSERT_EQ(picture.Height(), 2);
    // The scale is 3 / 6 = 0.5, so the first target pixel is centred on source pixel 0. Its
    // weights are 128 at distance 0, 78 at 1, -17 at 3 and 3 at 5, with the left side reflected:
    // (2 * 78 * 60 - 2 * 17 * 180 + 2 * 3 * 250) / 256 = 4740 / 256, truncated to 18.
    EXPECT_EQ(RowBytes(picture, 0), BlueRow({18, 117, 233, 255}, 0, 255));
    // The height is unchanged, so the vertical pass passes every row through.
    EXPECT_EQ(RowBytes(picture, 1), BlueRow({100, 100, 100, 100}, 7, 9));
}

TEST(ResampleBitmapTest, EnlargesFourPixelRowToSeven) {
    Bitmap picture = PictureFromRows({BlueRow({10, 200, 50, 250}, 10, 200)});
    Resample(picture, 7, 1);
    // At scale 2 the even target pixels fall on source pixels and keep their values. The others
    // lie midway, with weights 156, -35 and 6 on each side: the second is (156 * 210 - 35 * 250 +
    // 6 * 300) / 254 = 25810 / 254, truncated to 101.
    EXPECT_EQ(ChannelOfRow(picture, 0, 0), (std::vector<int>{10, 101, 200, 128, 50, 123, 250}));
    EXPECT_EQ(ChannelOfRow(picture, 0, 1), (std::vector<int>(7, 10)));
    EXPECT_EQ(ChannelOfRow(picture, 0, 2), (std::vector<int>(7, 200)));
}

TEST(ResampleBitmapTest, EnlargesFourPixelColumnToSeven) {
    Bitmap picture =
        PictureFromRows({{10, 10, 10}, {200, 200, 200}, {50, 50, 50}, {250, 250, 250}});
    Resample(picture, 1, 7);
    std::vector<int> column;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        column.push_back(picture.RowPointer(y)[0]);
    }
    // The same numbers as for the row above, since both axes follow the same rules.
    EXPECT_EQ(column, (std::vector<int>{10, 101, 200, 128, 50, 123, 250}));
}

// Holds only because the sum is divided by the actual weight sum. Dividing by 256 would turn 255
// into 255 * 254 / 256 = 253.
TEST(ResampleBitmapTest, KeepsFlatPicturesFlatEvenWhereWeightsSumTo254) {
    // At the midpoints of a 2x enlargement the weights add up to 254, not 256.
    for (std::uint8_t value : {0, 1, 100, 254, 255}) {
        SCOPED_TRACE(static_cast<int>(value));
        Bitmap picture = PictureFromRows({BlueRow({value, value, value, value}, value, value),
                                          BlueRow({value, value, value, value}, value, value)});
        Resample(picture, 7, 3);
        for (std::int32_t y = 0; y < 3; ++y) {
            EXPECT_EQ(RowBytes(picture, y),
                      BlueRow(std::vector<std::uint8_t>(7, value), value, value));
        }
    }
}

class SameSizeTest : public ::testing::TestWithParam<std::pair<int, int>> {};

// At scale 1 the kernel is sampled at whole distances, where it rounds to weight 0 except at the
// centre. That leaves one weight of 256, and value * 256 / 256 is the value.
TEST_P(SameSizeTest, GivesThePictureBack) {
    const auto [width, height] = GetParam();
    std::mt19937 random(static_cast<unsigned>(width * 1000 + height));
    Bitmap picture = RandomPicture(width, height, random);
    Bitmap original;
    original.Assign(picture);
    Resample(picture, width, height);
    EXPECT_TRUE(SameBlock(picture, original));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SameSizeTest,
                         ::testing::Values(std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 3},
                                           std::pair{3, 2}, std::pair{5, 5}, std::pair{17, 9},
                                           std::pair{64, 48}));

// The scale 11 / 5999 gives a largest weight of 256 * 11 / 5999 = 0.469, which rounds to 0. No
// source pixel contributes, so every sum is 0.
TEST(ResampleBitmapTest, ReductionByMoreThan512IsBlack) {
    std::mt19937 random(12);
    Bitmap picture = RandomPicture(6000, 2, random);
    Resample(picture, 12, 2);
    for (std::int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(RowBytes(picture, y), std::vector<std::uint8_t>(36, 0));
    }
}

TEST(ResampleBitmapTest, ReductionJustBelow512IsThePlainAverage) {
    // Every weight is 1: each target pixel is the truncated mean of its contributors.
    std::mt19937 random(13);
    Bitmap picture = RandomPicture(6000, 1, random);
    Bitmap source;
    source.Assign(picture);
    Resample(picture, 13, 1);
    // The contributors come from the resampler's own list, so this test checks the summing and the
    // truncating division, not the choice of pixels.
    const TContributorList list =
        BuildContributors(6000, 13, AxisScale(6000, 13), Lanczos3Kernel, 3.0f);
    for (std::int32_t i = 0; i < 13; ++i) {
        for (int channel = 0; channel < 3; ++channel) {
            int sum = 0;
            for (std::int32_t n = 0; n < list[i].N; ++n) {
                sum += source.RowPointer(0)[3 * list[i].Contributors[n].Pixel + channel];
            }
            EXPECT_EQ(picture.RowPointer(0)[3 * i + channel], sum / list[i].N)
                << "pixel " << i << " channel " << channel;
        }
    }
}

TEST(ResampleBitmapTest, TargetOfOnePixelUsesThePlainRatio) {
    // 5 -> 1 has scale 1 / 5; (1 - 1) / (5 - 1) would be 0. A flat picture stays flat and
    // the single column matches the independent implementation.
    Bitmap flat = PictureFromRows({BlueRow({90, 90, 90, 90, 90}, 90, 90)});
    Resample(flat, 1, 1);
    EXPECT_EQ(RowBytes(flat, 0), (std::vector<std::uint8_t>{90, 90, 90}));

    std::mt19937 random(14);
    Bitmap picture = RandomPicture(5, 3, random);
    const Bitmap expected = reference::Resample(picture, 1, 3);
    Resample(picture, 1, 3);
    EXPECT_EQ(picture.Width(), 1);
    EXPECT_TRUE(SameBlock(picture, expected));
}

TEST(ResampleBitmapTest, AlphaOfA32BitSourceHasNoInfluence) {
    std::mt19937 random(15);
    Bitmap first = RandomPicture(11, 7, random, PixelFormat::Rgb32);
    Bitmap second;
    second.Assign(first);
    Bitmap asRgb24;
    asRgb24.Assign(first);
    asRgb24.SetPixelFormat(PixelFormat::Rgb24);
    for (std::int32_t y = 0; y < second.Height(); ++y) {
        for (std::int32_t x = 0; x < second.Width(); ++x) {
            // XOR with a nonzero constant changes every alpha byte whatever its value, while the
            // three colour bytes stay equal to those of the first picture.
            second.RowPointer(y)[4 * x + 3] ^= 0xA5;
        }
    }
    Resample(first, 5, 13);
    Resample(second, 5, 13);
    Resample(asRgb24, 5, 13);
    EXPECT_EQ(first.Format(), PixelFormat::Rgb24);
    EXPECT_TRUE(SameBlock(first, second));
    EXPECT_TRUE(SameBlock(first, asRgb24));
}

TEST(ResampleBitmapTest, IndexedSourceIsExpandedThroughItsColourTable) {
    Bitmap picture;
    picture.SetPixelFormat(PixelFormat::Indexed8);
    // The entries are given blue first, matching the order in which RowBytes returns them. The
    // size stays 3x2, so resampling alters no value and the expected bytes are the table entries
    // themselves.
    picture.ColorTable() = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    picture.SetSize(3, 2);
    for (std::int32_t y = 0; y < 2; ++y) {
        std::uint8_t* row = picture.RowPointer(y);
        row[0] = 0;
        row[1] = 1;
        row[2] = 1;
    }
    Resample(picture, 3, 2);
    EXPECT_EQ(picture.Format(), PixelFormat::Rgb24);
    EXPECT_EQ(RowBytes(picture, 1),
              (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 40, 50, 60}));
}

struct ZeroSizeCase {
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t newWidth;
    std::int32_t newHeight;
};

class ZeroSizeTest : public ::testing::TestWithParam<ZeroSizeCase> {};

// The source is 32-bit so that the change to Rgb24 shows even when there is nothing to compute.
// One zero side is enough to make a picture empty.
TEST_P(ZeroSizeTest, ComputesNothingAndTakesTheNewSize) {
    const ZeroSizeCase c = GetParam();
    std::mt19937 random(16);
    Bitmap picture = RandomPicture(c.sourceWidth, c.sourceHeight, random, PixelFormat::Rgb32);
    Resample(picture, c.newWidth, c.newHeight);
    EXPECT_EQ(picture.Width(), c.newWidth);
    EXPECT_EQ(picture.Height(), c.newHeight);
    EXPECT_EQ(picture.Format(), PixelFormat::Rgb24);
    // An empty target has no rows to read, so the check ends here.
    if (c.newWidth == 0 || c.newHeight == 0) {
        EXPECT_TRUE(picture.Empty());
        return;
    }
    // A source without pixels leaves the new picture white.
    for (std::int32_t y = 0; y < c.newHeight; ++y) {
        EXPECT_EQ(RowBytes(picture, y), std::vector<std::uint8_t>(3 * c.newWidth, 255));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZeroSizeTest,
                         ::testing::Values(ZeroSizeCase{0, 0, 3, 2}, ZeroSizeCase{0, 4, 3, 2},
                                           ZeroSizeCase{5, 0, 1, 1}, ZeroSizeCase{5, 4, 0, 3},
                                           ZeroSizeCase{5, 4, 3, 0}, ZeroSizeCase{5, 4, 0, 0},
                                           ZeroSizeCase{0, 0, 0, 0}));

// The width shrinks and the height grows, so the default radius is exercised in both a reduction
// and an enlargement.
TEST(ResampleBitmapTest, RadiusZeroMeansThree) {
    std::mt19937 random(17);
    Bitmap byDefault = RandomPicture(13, 6, random);
    Bitmap explicitRadius;
    explicitRadius.Assign(byDefault);
    ResampleBitmap(5, 11, KernelLanczos3, 0.0f, byDefault);
    ResampleBitmap(5, 11, KernelLanczos3, 3.0f, explicitRadius);
    EXPECT_TRUE(SameBlock(byDefault, explicitRadius));
}

// An indexed bitmap reveals a conversion to 24 bits made before the arguments are checked, because
// its format would no longer be Indexed8.
TEST(ResampleBitmapTest, LeavesTheBitmapUntouchedWhenTheArgumentsAreUnusable) {
    Bitmap picture;
    picture.SetPixelFormat(PixelFormat::Indexed8);
    picture.SetSize(4, 4);
    EXPECT_THROW(ResampleBitmap(-1, 4, KernelLanczos3, 0.0f, picture), std::invalid_argument);
    EXPECT_THROW(ResampleBitmap(4, -1, KernelLanczos3, 0.0f, picture), std::invalid_argument);
    // Here the sizes are valid and only the kernel number is refused.
    EXPECT_THROW(ResampleBitmap(4, 4, 4, 0.0f, picture), std::invalid_argument);
    EXPECT_EQ(picture.Format(), PixelFormat::Indexed8);
    EXPECT_EQ(picture.Width(), 4);
}

// The target would need 3 * 100000 * 100000 bytes, about 30 GB. It has to be created before the
// source is converted or replaced, or the format and size checked below would have changed.
TEST(ResampleBitmapTest, LeavesTheBitmapUntouchedWhenTheTargetCannotBeCreated) {
    Bitmap picture;
    picture.SetPixelFormat(PixelFormat::Indexed8);
    picture.SetSize(4, 4);
    EXPECT_THROW(ResampleBitmap(100000, 100000, KernelLanczos3, 0.0f, picture),
                 OutOfResourcesError);
    EXPECT_EQ(picture.Format(), PixelFormat::Indexed8);
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Height(), 4);
}

TEST(ResampleTwoPassTest, OverwritesEveryTargetPixel) {
    std::mt19937 random(18);
    const Bitmap source = RandomPicture(9, 4, random);
    // Starts out full of random bytes, so a pixel the passes failed to write would differ from the
    // reference. The target's own size sets the size of the result.
    Bitmap target = RandomPicture(6, 7, random);
    Bitmap expected = reference::Resample(source, 6, 7);
    ResampleTwoPass(Lanczos3Kernel, source, target, 3.0f);
    EXPECT_TRUE(SameBlock(target, expected));
}

TEST(ResampleTwoPassTest, RefusesPicturesThatAreNot24Bit) {
    std::mt19937 random(19);
    // Only the source has the wrong format; the target is a valid 24-bit picture.
    const Bitmap source = RandomPicture(3, 3, random, PixelFormat::Rgb32);
    Bitmap target = RandomPicture(2, 2, random);
    EXPECT_THROW(ResampleTwoPass(Lanczos3Kernel, source, target, 3.0f), std::invalid_argument);
}

}  // namespace
}  // namespace brenvik
