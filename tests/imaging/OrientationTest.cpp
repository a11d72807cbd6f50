// EXIF orientations: Oriented exactly on tiny pictures whose every pixel differs, and the
// eight orientation sample photographs, each turned upright, against the upright one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "imaging/Orientation.h"
#include "support/ImagingTestTools.h"

namespace brenvik {
namespace {

using testing::TestDataPath;

// Pixel (x, y) holds x in blue, y in green and a running number in red.
Bitmap Numbered(std::int32_t width, std::int32_t height) {
    Bitmap bitmap;
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    bitmap.SetSize(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = bitmap.RowPointer(y) + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(y);
            pixel[2] = static_cast<std::uint8_t>(y * width + x);
        }
    }
    return bitmap;
}

// The running numbers of a picture's pixels, row by row.
std::vector<std::vector<int>> Numbers(const Bitmap& bitmap) {
    std::vector<std::vector<int>> rows;
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        rows.emplace_back();
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) {
            rows.back().push_back(bitmap.RowPointer(y)[3 * x + 2]);
        }
    }
    return rows;
}

struct OrientationCase {
    int orientation;
    std::vector<std::vector<int>> upright;  // of the stored picture  0 1 2
};                                          //                        3 4 5

class OrientedTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(OrientedTest, TurnsTheStoredPictureUpright) {
    EXPECT_EQ(Numbers(Oriented(Numbered(3, 2), GetParam().orientation)), GetParam().upright);
}

INSTANTIATE_TEST_SUITE_P(
    AllEight, OrientedTest,
    ::testing::Values(OrientationCase{1, {{0, 1, 2}, {3, 4, 5}}},
                      OrientationCase{2, {{2, 1, 0}, {5, 4, 3}}},    // mirrored
                      OrientationCase{3, {{5, 4, 3}, {2, 1, 0}}},    // 180 degrees
                      OrientationCase{4, {{3, 4, 5}, {0, 1, 2}}},    // flipped
                      OrientationCase{5, {{0, 3}, {1, 4}, {2, 5}}},  // transposed
                      OrientationCase{6, {{3, 0}, {4, 1}, {5, 2}}},  // 90 clockwise
                      OrientationCase{7, {{5, 2}, {4, 1}, {3, 0}}},  // transverse
                      OrientationCase{8, {{2, 5}, {1, 4}, {0, 3}}},  // 90 anticlockwise
                      OrientationCase{0, {{0, 1, 2}, {3, 4, 5}}},    // invalid: as stored
                      OrientationCase{9, {{0, 1, 2}, {3, 4, 5}}}),
    [](const auto& info) { return "Orientation" + std::to_string(info.param.orientation); });

// The stored region of an upright region, cut out and turned, is the upright picture's
// region: every region of a 5 x 4 picture, in every orientation.
TEST(StoredRegion, TurnedIsTheUprightPicturesRegion) {
    const Bitmap stored = Numbered(5, 4);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Bitmap upright = Oriented(stored, orientation);
        for (std::int32_t top = 0; top < upright.Height(); ++top) {
            for (std::int32_t left = 0; left < upright.Width(); ++left) {
                for (std::int32_t height = 1; top + height <= upright.Height(); ++height) {
                    for (std::int32_t width = 1; left + width <= upright.Width(); ++width) {
                        const PictureRegion region{left, top, width, height};
                        const Bitmap part = Oriented(
                            Cropped(stored, StoredRegion(region, 5, 4, orientation)), orientation);
                        ASSERT_EQ(Numbers(part), Numbers(Cropped(upright, region)))
                            << orientation << ": " << left << "," << top << " " << width << "x"
                            << height;
                    }
                }
            }
        }
    }
}

TEST(Oriented, SwapsSidesForTheTurningOrientations) {
    for (int orientation = 0; orientation <= 9; ++orientation) {
        EXPECT_EQ(OrientationSwapsSides(orientation), orientation >= 5 && orientation <= 8)
            << orientation;
    }
}

// --- The orientation sample photographs -----------------------------------------------

Bitmap DecodedJpeg(const std::string& path, int* orientation) {
    TJPEGImage image;
    image.LoadFromFile(path);
    *orientation = image.Metadata().orientation;
    Bitmap picture;
    image.AssignTo(picture);
    return picture;
}

class LandscapeSampleTest : public ::testing::TestWithParam<int> {};

// The mean difference of two pictures' samples; -1 when their sizes differ.
double MeanDifference(const Bitmap& a, const Bitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return -1;
    }
    std::uint64_t total = 0;
    for (std::int32_t y = 0; y < a.Height(); ++y) {
        for (std::int32_t i = 0; i < 3 * a.Width(); ++i) {
            total += std::abs(a.RowPointer(y)[i] - b.RowPointer(y)[i]);
        }
    }
    return static_cast<double>(total) / (3.0 * a.Width() * a.Height());
}

// Each file holds the same photograph, stored turned as its orientation says and encoded
// anew: turned upright by its own orientation it matches the upright file within the
// encodings' differences (a mean of a few levels), and far better than turned by any other.
TEST_P(LandscapeSampleTest, TurnedUprightMatchesTheUprightPhotograph) {
    const int stored = GetParam();
    int uprightOrientation = 0;
    const Bitmap upright =
        DecodedJpeg(TestDataPath("exif-orientation-examples/Landscape_1.jpg"), &uprightOrientation);
    ASSERT_EQ(uprightOrientation, 1);
    int orientation = 0;
    const Bitmap picture = DecodedJpeg(
        TestDataPath("exif-orientation-examples/Landscape_" + std::to_string(stored) + ".jpg"),
        &orientation);
    EXPECT_EQ(orientation, stored == 0 ? 1 : stored);  // 0 is no orientation

    const double own = MeanDifference(Oriented(picture, orientation), upright);
    EXPECT_GE(own, 0.0);
    EXPECT_LT(own, 5.0);
    for (int other = 1; other <= 8; ++other) {
        const double wrong = MeanDifference(Oriented(picture, other), upright);
        if (other != orientation && wrong >= 0) {
            EXPECT_GT(wrong, 4 * own) << "turned by " << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ZeroToEight, LandscapeSampleTest, ::testing::Range(0, 9));

}  // namespace
}  // namespace brenvik
