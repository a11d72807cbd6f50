// EXIF through libexif: the orientation as stored, and the EXIF prepared for an output,
// checked with exiftool, which reads the raw EXIF files written here: the thumbnail is gone,
// the sizes and orientation are the output's, and every other tag reads as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/Exif.h"
#include "support/PictureTestTools.h"

namespace brenvik {
namespace {

using test::TempFolder;
using testing::ExifWithOrientation;
using testing::Quoted;
using testing::RunTool;
using testing::TestDataPath;

using Bytes = std::vector<std::uint8_t>;

// The EXIF of a shared JPEG file, as exiftool extracts it.
Bytes ExifOfFile(const std::string& relative) {
    TempFolder scratch;
    EXPECT_TRUE(RunTool("exiftool -b -EXIF " + Quoted(TestDataPath(relative)) + " > " +
                        Quoted(scratch / "out.exif")));
    return test::ReadFileBytes(scratch / "out.exif");
}

// exiftool's lines "[group] name : value" for a raw EXIF block, its own file facts left out.
std::set<std::string> TagLines(const Bytes& exif) {
    TempFolder scratch;
    test::WriteFileBytes(scratch / "in.exif", exif);
    EXPECT_TRUE(RunTool("exiftool -a -G1 -s -n -x System:all -x File:all -x ExifTool:all " +
                        Quoted(scratch / "in.exif") + " > " + Quoted(scratch / "tags.txt")));
    std::set<std::string> lines;
    std::istringstream text(test::ReadFileText(scratch / "tags.txt"));
    for (std::string line; std::getline(text, line);) {
        lines.insert(line);
    }
    return lines;
}

std::set<std::string> Without(const std::set<std::string>& lines,
                              const std::vector<std::string>& parts) {
    std::set<std::string> kept;
    for (const std::string& line : lines) {
        if (std::none_of(parts.begin(), parts.end(), [&](const std::string& part) {
                return line.find(part) != std::string::npos;
            })) {
            kept.insert(line);
        }
    }
    return kept;
}

// The value exiftool gives a tag ("[group] name"), or "" when it lists none.
std::string TagValue(const std::set<std::string>& lines, const std::string& group,
                     const std::string& name) {
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string lineGroup;
        std::string lineName;
        fields >> lineGroup >> lineName;
        const std::size_t colon = line.find(" : ");
        if (lineGroup == group && lineName == name && colon != std::string::npos) {
            return line.substr(colon + 3);
        }
    }
    return "";
}

// --- The orientation --------------------------------------------------------------------

struct OrientationCase {
    Bytes exif;
    int orientation;
};

class ExifOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(ExifOrientationTest, IsTheStoredValueOr1) {
    EXPECT_EQ(ExifOrientation(GetParam().exif), GetParam().orientation);
}

Bytes LittleEndian(std::uint16_t orientation) {
    return {'I',
            'I',
            0x2A,
            0,
            8,
            0,
            0,
            0,
            1,
            0,
            0x12,
            0x01,
            3,
            0,
            1,
            0,
            0,
            0,
            static_cast<std::uint8_t>(orientation),
            0,
            0,
            0,
            0,
            0,
            0,
            0};
}

INSTANTIATE_TEST_SUITE_P(
    Values, ExifOrientationTest,
    ::testing::Values(
        OrientationCase{ExifWithOrientation(1), 1}, OrientationCase{ExifWithOrientation(3), 3},
        OrientationCase{ExifWithOrientation(6), 6}, OrientationCase{ExifWithOrientation(8), 8},
        OrientationCase{LittleEndian(5), 5}, OrientationCase{LittleEndian(7), 7},
        OrientationCase{ExifWithOrientation(0), 1},  // out of range
        OrientationCase{ExifWithOrientation(9), 1}, OrientationCase{ExifWithOrientation(0x0106), 1},
        OrientationCase{{}, 1},                   // none
        OrientationCase{{'M', 'M', 0, 0x2A}, 1},  // cut short
        OrientationCase{Bytes(64, 0xFF), 1},      // not EXIF
        OrientationCase{{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8}, 1}));

TEST(ExifOrientation, ReadsTheSampleFiles) {
    EXPECT_EQ(ExifOrientation(ExifOfFile("exif-orientation-examples/Landscape_6.jpg")), 6);
    EXPECT_EQ(ExifOrientation(ExifOfFile("exif-orientation-examples/Landscape_0.jpg")), 1);
    EXPECT_EQ(ExifOrientation(ExifOfFile("wide-gamut-tests/P3-sRGB-red.jpg")), 1);
}

// --- EXIF for an output -----------------------------------------------------------------

// Photoshop's EXIF (big-endian, a thumbnail, sizes, orientation), a Canon camera's (a maker
// note, a thumbnail) and a phone's (a maker note).
class ExifForOutputTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ExifForOutputTest, DropsTheThumbnailSetsTheSizeAndKeepsEverythingElse) {
    const Bytes exif = ExifOfFile(GetParam());
    ASSERT_FALSE(exif.empty());
    const Bytes output = ExifForOutput(exif, 640, 70000, true);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output[0], exif[0]) << "the byte order is kept";

    const std::set<std::string> before = TagLines(exif);
    const std::set<std::string> after = TagLines(output);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const std::string& line) {
        return line.rfind("[IFD1]", 0) == 0;
    })) << "no thumbnail directory is left";
    // The tags that are there get the output's values; none is added.
    const auto expect = [&](const char* group, const char* name, const char* value) {
        EXPECT_EQ(TagValue(after, group, name), TagValue(before, group, name).empty() ? "" : value)
            << name;
    };
    expect("[ExifIFD]", "ExifImageWidth", "640");
    expect("[ExifIFD]", "ExifImageHeight", "70000");
    expect("[IFD0]", "Orientation", "1");
    const std::vector<std::string> changed = {"[IFD1]",      "ExifImageWidth", "ExifImageHeight",
                                              "Orientation", "ImageWidth",     "ImageHeight"};
    EXPECT_EQ(Without(after, changed), Without(before, changed));
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, ExifForOutputTest,
                         ::testing::Values("wide-gamut-tests/P3-sRGB-red.jpg",
                                           "pillow/jpeg-meta/xmp_test.jpg",
                                           "libavif/jpeg/paris_exif_xmp_icc.jpg"),
                         [](const auto& info) { return testing::CaseName(info.param); });

TEST(ExifForOutput, KeepsTheOrientationWhenThePixelsWereNotTurned) {
    const Bytes exif = ExifOfFile("exif-orientation-examples/Landscape_6.jpg");
    EXPECT_EQ(ExifOrientation(ExifForOutput(exif, 300, 200, false)), 6);
    EXPECT_EQ(ExifOrientation(ExifForOutput(exif, 300, 200, true)), 1);
    EXPECT_EQ(ExifOrientation(ExifForOutput(ExifWithOrientation(8), 3, 2, true)), 1);
    EXPECT_EQ(ExifForOutput(ExifWithOrientation(8), 3, 2, false), ExifWithOrientation(8));
}

TEST(ExifForOutput, CarriesNothingWhenTheExifCannotBeRead) {
    EXPECT_TRUE(ExifForOutput({}, 10, 10, true).empty());
    EXPECT_TRUE(ExifForOutput(Bytes(100, 0xAB), 10, 10, true).empty());
    EXPECT_TRUE(ExifForOutput({'M', 'M', 0, 0x2A, 0, 0, 0, 8}, 10, 10, true).empty());
    // "Exif\0\0" before the TIFF header is not what ImageMetadata holds.
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes exif = ExifWithOrientation(3);
    prefixed.insert(prefixed.end(), exif.begin(), exif.end());
    EXPECT_TRUE(ExifForOutput(prefixed, 10, 10, true).empty());
}

}  // namespace
}  // namespace brenvik
