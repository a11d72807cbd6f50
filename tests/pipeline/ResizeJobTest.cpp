/*
 * Checks the resize job from its separate decisions up to whole runs. The first groups call the
 * pure rules with no files at all: reader by extension, target size, size mode, the plan of a job,
 * and the name it writes. The later ones go through `ResizeJobTest`, where each test sets
 * `rig.options`, calls `Run`, and then compares the outcome, the messages recorded by the prompt,
 * the stop flag `rig.abbruch`, and the names left in a temporary folder. Most tables carry the
 * expected value in the row, so a change of rule shows as a changed row.
 */
#include "pipeline/ResizeJob.h"
#include "pipeline/SourceReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "base/Error.h"
#include "base/FileIo.h"
#include "imaging/TiffReader.h"
#include "pipeline/NamePattern.h"
#include "pipeline/support/JobDoubles.h"
#include "resample/Resampler.h"

namespace brenvik {
namespace {

using test::JobRig;
using test::TempFolder;
using Answer = Prompt::Answer;

// ---- Reader choice -------------------------------------------------------------------

struct ReaderCase {
    const char* path;
    SourceReader reader;
};

class ReaderForPathTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderForPathTest, ChoosesByExtensionIgnoringCase) {
    // The path is streamed into the failure message because the compared values alone would not
    // tell which row of the table failed.
    EXPECT_EQ(ReaderForPath(GetParam().path), GetParam().reader) << GetParam().path;
}

// The rows pin that the text after the last dot of the file name decides, in any letter case. A
// dot in a folder name counts for nothing, so `/p/x.jpg/photo` is unsupported, and `photo.jpg.gif`
// goes by `gif`. Nothing is trimmed: `.jpg` followed by a space is no match. `/p/.jpg` counts as a
// JPEG, which `std::filesystem::path::extension()` would not give, since it treats a leading dot
// as part of the name.
INSTANTIATE_TEST_SUITE_P(
    Paths, ReaderForPathTest,
    testing::Values(
        ReaderCase{"/p/photo.jpg", SourceReader::Jpeg},
        ReaderCase{"/p/photo.JPEG", SourceReader::Jpeg},
        ReaderCase{"/p/photo.Jpe", SourceReader::Jpeg},
        ReaderCase{"/p/scan.TIFF", SourceReader::Tiff},
        ReaderCase{"/p/scan.tif", SourceReader::Tiff}, ReaderCase{"/p/pic.bmp", SourceReader::Bmp},
        ReaderCase{"/p/pic.DIB", SourceReader::Bmp},
        ReaderCase{"/p/My.bmp.files/photo.jpg", SourceReader::Jpeg},
        ReaderCase{"/p/x.jpg/photo.gif", SourceReader::Unsupported},
        ReaderCase{"/p/x.jpg/photo", SourceReader::Unsupported},
        ReaderCase{"/p/photo.jpg.gif", SourceReader::Unsupported},
        ReaderCase{"/p/photo.jpg ", SourceReader::Unsupported},
        ReaderCase{"/p/photo.", SourceReader::Unsupported},
        ReaderCase{"/p/.jpg", SourceReader::Jpeg}, ReaderCase{"relative.tif", SourceReader::Tiff},
        ReaderCase{"/p/shot.PNG", SourceReader::Png}, ReaderCase{"/p/web.webp", SourceReader::Webp},
        ReaderCase{"/p/phone.HEIC", SourceReader::Heif},
        ReaderCase{"/p/phone.heif", SourceReader::Heif},
        ReaderCase{"/p/camera.hif", SourceReader::Heif},
        ReaderCase{"/p/new.avif", SourceReader::Heif},
        ReaderCase{"/p/anim.gif", SourceReader::Unsupported},
        ReaderCase{"/p/photo.jxl", SourceReader::Unsupported}));

// ---- Target size ---------------------------------------------------------------------

struct SizeCase {
    // In `width` and `height` a 0 asks for that side to be derived from the other one and the
    // source's aspect. With `percent` set they are percentages of the source's sides instead of
    // pixels.
    std::int32_t sourceWidth, sourceHeight, width, height;
    bool percent;
    TargetSize expected;
};

class TargetSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(TargetSizeTest, FollowsTheSizeRules) {
    const SizeCase& c = GetParam();
    // The test streams its inputs as well, so that a failure can be traced to its row without
    // counting through the table.
    EXPECT_EQ(ComputeTargetSize(c.sourceWidth, c.sourceHeight, c.width, c.height, c.percent),
              c.expected)
        << c.sourceWidth << "x" << c.sourceHeight << " " << c.width << "," << c.height
        << (c.percent ? " %" : " px");
}

// Worked rows: 1000x667 to a width of 800 gives 667 * 800 / 1000 = 533.6, so 534. Half of 333 is
// 166.5, which goes to the even 166. For 40x30 at 1 % and 50 %, the width is 0.4 and becomes 0
// while the height is 15; the 0 then counts as a side to derive, and 15 * 40 / 30 gives 20. An
// empty 0x0 source has no aspect, so a side left at 0 stays 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TargetSizeTest,
    testing::Values(
        // Pixels, one side derived from the other and the source's aspect.
        SizeCase{4000, 3000, 800, 0, false, {800, 600}},
        SizeCase{1000, 667, 800, 0, false, {800, 534}},
        SizeCase{4000, 3000, 0, 600, false, {800, 600}},
        SizeCase{4, 5, 2, 0, false, {2, 2}},  // 2.5 rounds to the even 2
        SizeCase{1000, 500, 640, 480, false, {640, 480}},
        // Percent, converted before a side is derived. 42 / 100 * 75 is just below 31.5 in
        // extended precision (31.5 exactly in double precision, which would give 32).
        SizeCase{42, 42, 75, 75, true, {31, 31}}, SizeCase{333, 100, 50, 50, true, {166, 50}},
        SizeCase{4000, 3000, 50, 0, true, {2000, 1500}},
        SizeCase{40, 30, 1, 50, true, {20, 15}},  // 0.4 % of a side rounds to 0, then derived
        // No pixels: both sides 0, or nothing to derive from.
        SizeCase{4000, 3000, 0, 0, false, {0, 0}}, SizeCase{40, 30, 1, 1, true, {0, 0}},
        SizeCase{0, 0, 0, 600, false, {0, 600}}, SizeCase{0, 0, 800, 0, false, {800, 0}},
        SizeCase{0, 0, 800, 600, false, {800, 600}}));

TEST(TargetSizeTest, ASideBeyond32BitsIsOutOfResources) {
    // The derived height would be 65535 times the largest 32-bit value, about 1.4e14. It has to be
    // refused with an exception, since narrowing it to 32 bits would yield a wrong but plausible
    // side.
    EXPECT_THROW(ComputeTargetSize(1, 65535, std::numeric_limits<std::int32_t>::max(), 0, false),
                 OutOfResourcesError);
}

// ---- Size modes ----------------------------------------------------------------------

// What a picture is resampled to in each mode, and from which region of it: the target and
// the region as "WxH from left,top WxH".
struct SizingCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters and digits, as googletest demands.
    const char* name;
    std::int32_t sourceWidth, sourceHeight;
    ResizeMode mode;
    // The requested size or box, in pixels or percent; what a 0 means depends on the mode. In Fit
    // it sets no limit for that side, and in Fill a missing side falls back to the Size rule.
    std::int32_t width, height;
    bool percent;
    bool shrinkOnly;
    const char* expected;
};

// Turning the result into one string lets a row state all six numbers readably, and a failure
// prints both versions side by side.
std::string Described(const Sizing& sizing) {
    const PictureRegion& r = sizing.region;
    return std::to_string(sizing.size.width) + "x" + std::to_string(sizing.size.height) + " from " +
           std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height);
}

class SizingTest : public testing::TestWithParam<SizingCase> {};

TEST_P(SizingTest, GivesTheTargetAndTheRegion) {
    const SizingCase& c = GetParam();
    Options options;
    options.resizeMode = c.mode;
    options.percent = c.percent;
    // `pixel` and `percent` are separate flags, so both are set, each the opposite of the other,
    // to keep the options consistent.
    options.pixel = !c.percent;
    options.shrinkOnly = c.shrinkOnly;
    EXPECT_EQ(Described(ComputeSizing(c.sourceWidth, c.sourceHeight, c.width, c.height, options)),
              c.expected);
}

constexpr ResizeMode kSize = ResizeMode::Size;
constexpr ResizeMode kFit = ResizeMode::Fit;
constexpr ResizeMode kFill = ResizeMode::Fill;

// Worked rows: FitHeightTouches would need 750 rows at width 1000, more than 600, so the height
// limits and gives 800x600. FitPercent first makes a 2000x1200 box, then fits 1600x1200 into it.
// FillPercent makes a 400x600 box, whose 2:3 aspect takes 2000x3000 of the source at (4000 - 2000)
// / 2 = 1000. FillRegionOfOnePixelAtLeast works out a height of 0.001 and raises it to 1.
// ShrinkOnlyOneSideLarger replaces both sides, giving 1000x500 and not 800x500, because 600
// exceeds 500.
INSTANTIATE_TEST_SUITE_P(
    Modes, SizingTest,
    testing::Values(
        // As today: the sides given, one derived.
        SizingCase{"SizeDerived", 4000, 3000, kSize, 1600, 0, false, false,
                   "1600x1200 from 0,0 4000x3000"},
        SizingCase{"SizeBoth", 3000, 4000, kSize, 1600, 1600, false, false,
                   "1600x1600 from 0,0 3000x4000"},
        // Fit: landscapes and portraits alike within the box, the other side derived and
        // rounded as a derived side is (666.7 to 667, 2.5 to the even 2).
        SizingCase{"FitLandscape", 4000, 3000, kFit, 1600, 1600, false, false,
                   "1600x1200 from 0,0 4000x3000"},
        SizingCase{"FitPortrait", 3000, 4000, kFit, 1600, 1600, false, false,
                   "1200x1600 from 0,0 3000x4000"},
        SizingCase{"FitRoundsTheDerivedSide", 1000, 667, kFit, 800, 800, false, false,
                   "800x534 from 0,0 1000x667"},
        SizingCase{"FitRoundsToEven", 4, 5, kFit, 2, 10, false, false, "2x2 from 0,0 4x5"},
        SizingCase{"FitHeightTouches", 4000, 3000, kFit, 1000, 600, false, false,
                   "800x600 from 0,0 4000x3000"},
        SizingCase{"FitSameAspectEnlarges", 400, 300, kFit, 800, 600, false, false,
                   "800x600 from 0,0 400x300"},
        SizingCase{"FitWidthOnly", 3000, 4000, kFit, 1500, 0, false, false,
                   "1500x2000 from 0,0 3000x4000"},
        SizingCase{"FitHeightOnly", 4000, 3000, kFit, 0, 900, false, false,
                   "1200x900 from 0,0 4000x3000"},
        SizingCase{"FitNoLimit", 4000, 3000, kFit, 0, 0, false, false,
                   "4000x3000 from 0,0 4000x3000"},
        SizingCase{"FitPercent", 4000, 3000, kFit, 50, 40, true, false,
                   "1600x1200 from 0,0 4000x3000"},
        // Fill: the largest centred region with the box's aspect, its offset rounded down.
        SizingCase{"FillLandscape", 4000, 3000, kFill, 400, 400, false, false,
                   "400x400 from 500,0 3000x3000"},
        SizingCase{"FillPortrait", 3000, 4000, kFill, 400, 400, false, false,
                   "400x400 from 0,500 3000x3000"},
        SizingCase{"FillWide", 4000, 3000, kFill, 1600, 900, false, false,
                   "1600x900 from 0,375 4000x2250"},
        SizingCase{"FillOffsetRoundsDown", 6, 3, kFill, 2, 2, false, false, "2x2 from 1,0 3x3"},
        // 1000 / 16 * 9 is 562.5, to the even 562.
        SizingCase{"FillRegionSideRounds", 1000, 667, kFill, 16, 9, false, false,
                   "16x9 from 0,52 1000x562"},
        SizingCase{"FillRegionOfOnePixelAtLeast", 1, 1000, kFill, 1000, 1, false, false,
                   "1000x1 from 0,499 1x1"},
        SizingCase{"FillSameAspect", 800, 600, kFill, 400, 300, false, false,
                   "400x300 from 0,0 800x600"},
        SizingCase{"FillPercent", 4000, 3000, kFill, 10, 20, true, false,
                   "400x600 from 1000,0 2000x3000"},
        SizingCase{"FillWithoutASideIsSize", 4000, 3000, kFill, 800, 0, false, false,
                   "800x600 from 0,0 4000x3000"},
        // Never enlarge: a size larger on either side than the region becomes the region's.
        SizingCase{"ShrinkOnlySmaller", 4000, 3000, kSize, 800, 600, false, true,
                   "800x600 from 0,0 4000x3000"},
        SizingCase{"ShrinkOnlyLarger", 640, 480, kSize, 800, 600, false, true,
                   "640x480 from 0,0 640x480"},
        SizingCase{"ShrinkOnlyDerivedLarger", 600, 400, kSize, 800, 0, false, true,
                   "600x400 from 0,0 600x400"},
        SizingCase{"ShrinkOnlyOneSideLarger", 1000, 500, kSize, 800, 600, false, true,
                   "1000x500 from 0,0 1000x500"},
        SizingCase{"ShrinkOnlyFit", 1000, 800, kFit, 1600, 1600, false, true,
                   "1000x800 from 0,0 1000x800"},
        SizingCase{"ShrinkOnlyFillKeepsTheRegion", 300, 200, kFill, 400, 400, false, true,
                   "200x200 from 50,0 200x200"},
        SizingCase{"ShrinkOnlyFillSmaller", 600, 250, kFill, 300, 100, false, true,
                   "300x100 from 0,25 600x200"},
        SizingCase{"ShrinkOnlyNoPixels", 40, 30, kSize, 0, 0, false, true, "0x0 from 0,0 40x30"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The plan of a job ---------------------------------------------------------------

// Everything a job decides before it decodes, from the stored picture alone: the orientation
// it applies, the upright sides, the target, the limit it breaks, the file it writes.
std::string Described(const JobPlan& plan) {
    const auto sides = [](std::int32_t width, std::int32_t height) {
        return std::to_string(width) + "x" + std::to_string(height);
    };
    // Indexed by the numeric value of `plan.limit`, so the texts must stay in the order of its
    // enumerators, and a new enumerator needs an entry here or the lookup runs past the array.
    const char* limits[] = {"fits", "beyond a JPEG side", "beyond the pixel block"};
    // A plan may lack a size or an output name; these read as "nothing" and "no file". "usable" is
    // appended last and separately from the limit, because a plan can break no limit and still be
    // unusable, for instance when the target is 0x0.
    return "orientation " + std::to_string(plan.orientation) + ", " +
           sides(plan.uprightWidth, plan.uprightHeight) + " to " +
           (plan.size ? sides(plan.size->width, plan.size->height) : "nothing") + ", " +
           limits[static_cast<int>(plan.limit)] + ", " +
           (plan.output.empty() ? "no file" : plan.output) + (plan.Usable() ? ", usable" : "");
}

struct PlanCase {
    const char* name;
    std::int32_t storedWidth, storedHeight;
    // The orientation value stored with the picture. `storedWidth` and `storedHeight` are the
    // sides before it is applied.
    int storedOrientation;
    std::int32_t width, height;
    bool autoRotate;
    const char* place;  // "jpg", "bmp" (beside the source), "folder" (BMP) or "clipboard"
    const char* plan;   // Described
};

class JobPlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(JobPlanTest, DecidesEverythingBeforeTheSourceIsDecoded) {
    const PlanCase& c = GetParam();
    // One word stands for both format and destination. "jpg" and "clipboard" select JPEG output,
    // "bmp" and "folder" select BMP; only "clipboard" and "folder" also set a destination flag.
    const std::string place = c.place;
    Options options;
    options.autoRotate = c.autoRotate;
    options.outputJpg = place == "jpg" || place == "clipboard";
    options.outputBmp = !options.outputJpg;
    options.clipboard = place == "clipboard";
    options.targetFolder = place == "folder";
    // Set for every row, though only the "folder" row turns `targetFolder` on. The other rows
    // thereby also show that a leftover folder is ignored: their files stay in `/p`.
    options.targetDir = "/out";
    const PictureSize stored{c.storedWidth, c.storedHeight, c.storedOrientation};
    // The test never creates `/p/a.jpg`. The plan has to come from the sides and orientation
    // passed in `stored`.
    const JobPlan plan = PlanJob("/p/a.jpg", stored, c.width, c.height, options);
    // A plan must recognise the stored picture it was made from, also when the orientation has
    // swapped its upright sides.
    EXPECT_TRUE(plan.IsFor(stored));
    EXPECT_EQ(Described(plan), c.plan);
}

// As a requested width for a source 1 pixel wide and 65535 high, this drives the derived height
// far beyond 32 bits.
constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();

// Turned swaps the sides first: 3000x4000 at width 800 gives 4000 * 800 / 3000 = 1066.7, so 1067.
// With rotation off the plan reports orientation 1 and keeps the stored sides. NoPixels and
// EmptyPicture fit the limits and still get a file name, but are not usable, since one has no
// target pixels and the other no source pixels. A side of 65501 breaks the JPEG limit when a file
// is written, not on the clipboard, although JPEG is selected in both rows.
INSTANTIATE_TEST_SUITE_P(
    Plans, JobPlanTest,
    testing::Values(
        PlanCase{"Upright", 4000, 3000, 1, 800, 0, true, "jpg",
                 "orientation 1, 4000x3000 to 800x600, fits, /p/a_800x600.jpg, usable"},
        PlanCase{"Turned", 4000, 3000, 6, 800, 0, true, "jpg",
                 "orientation 6, 3000x4000 to 800x1067, fits, /p/a_800x1067.jpg, usable"},
        PlanCase{"AsStored", 4000, 3000, 6, 800, 0, false, "jpg",
                 "orientation 1, 4000x3000 to 800x600, fits, /p/a_800x600.jpg, usable"},
        PlanCase{"IntoTheFolder", 40, 30, 1, 20, 0, true, "folder",
                 "orientation 1, 40x30 to 20x15, fits, /out/a_20x15.bmp, usable"},
        PlanCase{"Clipboard", 40, 30, 1, 20, 0, true, "clipboard",
                 "orientation 1, 40x30 to 20x15, fits, no file, usable"},
        PlanCase{"NoPixels", 40, 30, 1, 0, 0, true, "bmp",
                 "orientation 1, 40x30 to 0x0, fits, /p/a_0x0.bmp"},
        PlanCase{"EmptyPicture", 0, 0, 1, 800, 600, true, "jpg",
                 "orientation 1, 0x0 to 800x600, fits, /p/a_800x600.jpg"},
        PlanCase{"JpegSide", 10, 10, 1, 65501, 1, true, "jpg",
                 "orientation 1, 10x10 to 65501x1, beyond a JPEG side, /p/a_65501x1.jpg"},
        PlanCase{"JpegSideOnTheClipboard", 10, 10, 1, 65501, 1, true, "clipboard",
                 "orientation 1, 10x10 to 65501x1, fits, no file, usable"},
        PlanCase{"PixelBlock", 10, 10, 1, 20000, 20000, true, "bmp",
                 "orientation 1, 10x10 to 20000x20000, beyond the pixel block, "
                 "/p/a_20000x20000.bmp"},
        PlanCase{"BeyondThirtyTwoBits", 1, 65535, 1, kLargest, 0, true, "jpg",
                 "orientation 1, 1x65535 to nothing, fits, no file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Planning itself does not throw for an impossible size. The plan records that it cannot be made,
// and the exception comes once a caller asks for `Target()`, so code holding a plan should ask
// `CannotBeMade()` before it relies on a size.
TEST(JobPlanTest, ASideBeyond32BitsFailsWhereTheTargetIsNeeded) {
    const JobPlan plan = PlanJob("a.jpg", {1, 65535, 1}, kLargest, 0, Options{});
    EXPECT_TRUE(plan.CannotBeMade());
    EXPECT_THROW(plan.Target(), OutOfResourcesError);
    // The same two sides in swapped order are a different stored picture, so the plan must not be
    // reused for it.
    EXPECT_FALSE(plan.IsFor({65535, 1, 1}));
}

// ---- Output name ---------------------------------------------------------------------

struct NameCase {
    const char* path;
    bool targetFolder;
    // Read for the name when `targetFolder` is true; the rows beside the source leave it empty.
    const char* targetDir;
    const char* expected;
};

class OutputNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(OutputNameTest, BuildsTheName) {
    Options options;
    options.sameAsSource = !GetParam().targetFolder;
    options.targetFolder = GetParam().targetFolder;
    options.targetDir = GetParam().targetDir;
    // `OutputName` returns the name without an extension, which is why no expected value ends in
    // one. `OutputFile`, tested further down, gives the full name.
    EXPECT_EQ(OutputName(GetParam().path, {800, 600}, options), GetParam().expected);
}

// Only the last extension is cut off, so `a.tar.jpeg` keeps `a.tar`, and the dot in
// `/pics.d/noext` belongs to the folder and cuts nothing. The slash rows match adding a slash
// after the folder and then collapsing pairs once: `/out/` becomes `/out//Beach` and then
// `/out/Beach`, while `//out//` becomes `//out///Beach` and then `/out//Beach`, because the third
// slash has no partner left.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputNameTest,
    testing::Values(NameCase{"/pics/Beach.JPG", false, "", "/pics/Beach_800x600"},
                    NameCase{"/pics/a.tar.jpeg", false, "", "/pics/a.tar_800x600"},
                    NameCase{"/pics/noext", false, "", "/pics/noext_800x600"},
                    NameCase{"/pics.d/noext", false, "", "/pics.d/noext_800x600"},
                    NameCase{"Beach.jpg", false, "", "Beach_800x600"},
                    NameCase{"/pics/Beach.jpg", true, "/out", "/out/Beach_800x600"},
                    NameCase{"/pics/Beach.jpg", true, "/out/", "/out/Beach_800x600"},
                    NameCase{"/pics.d/noext", true, "/out", "/out/noext_800x600"},
                    NameCase{"/pics/Beach.jpg", true, "out", "out/Beach_800x600"},
                    // Every pair of slashes is collapsed, left to right without overlap; on Linux
                    // the results name the same folders.
                    NameCase{"//pics/Beach.jpg", false, "", "/pics/Beach_800x600"},
                    NameCase{"/a///b.jpg", false, "", "/a//b_800x600"},
                    NameCase{"/pics/Beach.jpg", true, "//out//", "/out//Beach_800x600"}));

// Patterns name the output in the source's folder, or in the chosen one; the output's
// extension follows.
struct PatternCase {
    const char* pattern;
    const char* path;
    const char* targetDir;  // "" beside the source
    const char* expected;
    // The default lets rows without a subfolder leave this field out; the last row sets it to show
    // that the folders below the target are kept.
    const char* outputFolder = "";  // under targetDir, for a source found in a folder
};

class NamePatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(NamePatternTest, NamesTheOutput) {
    const PatternCase& c = GetParam();
    // Checks first that the pattern is one the program accepts. `ASSERT` ends the test here, so
    // that a refused pattern is not reported as a wrong name.
    ASSERT_EQ(NamePatternProblem(c.pattern), "") << c.pattern;
    Options options;
    options.namePattern = c.pattern;
    // An empty `targetDir` in the row selects the source's own folder. The two flags are kept
    // opposite, as exactly one destination is meant.
    options.targetFolder = *c.targetDir != '\0';
    options.sameAsSource = !options.targetFolder;
    options.targetDir = c.targetDir;
    // WebP differs from every source extension in the table, so a `.webp` ending shows that the
    // extension comes from the output format and not from the source.
    options.format = OutputFormat::Webp;
    EXPECT_EQ(OutputFile(c.path, {800, 600}, options, c.outputFolder), c.expected);
}

// `{{{width}}}` reads as a doubled brace, the field, and a doubled brace, giving `{800}`. `{ext}`
// inserts the source's extension without its dot and in its own letter case, hence `IMG_1-HEIC`.
// `{name}` drops the last extension only, so `a.b.png` gives `a.b`. A pattern need not contain a
// field: `x` is valid and gives every source of a folder the same name.
INSTANTIATE_TEST_SUITE_P(
    Patterns, NamePatternTest,
    testing::Values(
        PatternCase{kDefaultNamePattern, "/pics/Beach.JPG", "", "/pics/Beach_800x600.webp"},
        PatternCase{"{name}", "/pics/Beach.JPG", "/web", "/web/Beach.webp"},
        PatternCase{"{name}-{ext}", "/pics/IMG_1.HEIC", "", "/pics/IMG_1-HEIC.webp"},
        PatternCase{"thumb {name} {{{width}}}", "/pics/a.b.png", "/t/", "/t/thumb a.b {800}.webp"},
        PatternCase{"{name}_small", "/pics.d/noext", "", "/pics.d/noext_small.webp"},
        PatternCase{"{ext}{name}", "Beach.jpg", "", "jpgBeach.webp"},
        PatternCase{"x", "//pics//a.jpg", "", "/pics/x.webp"},
        PatternCase{"{name}", "/pics/Trip/Day1/a.jpg", "/web", "/web/Trip/Day1/a.webp",
                    "Trip/Day1"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct PatternProblemCase {
    const char* pattern;
    // The full message expected, or an empty string for a pattern that is accepted. It is a
    // `std::string` because several rows join their message from two pieces.
    std::string problem;
};

class NamePatternProblemTest : public testing::TestWithParam<PatternProblemCase> {};

// Messages are compared in full, so rewording one in the program means changing it here too.
TEST_P(NamePatternProblemTest, RefusesWhatCouldLeaveTheFolderOrNameNothing) {
    EXPECT_EQ(NamePatternProblem(GetParam().pattern), GetParam().problem) << GetParam().pattern;
}

constexpr const char* kLeavesTheFolder =
    "a name may not hold \"/\" or \"..\": each output stays in its folder";
// The tail shared by the messages about braces and unknown fields. Rows wrap it in `std::string`
// because two C strings cannot be joined with `+`.
constexpr const char* kFieldsAre =
    " (the fields are {name}, {width}, {height} and {ext}, and {{ and }} stand for { and })";

// The folder rule looks for `/` or `..` anywhere in the pattern, so `{name}..x` is refused
// although it names no parent folder. Single dots pass, even next to a field, as in `.{ext}.`. A
// field needs both braces: a lone `{` or `}` is an error of its own, while `{}` and `{size}` are
// closed but unknown.
INSTANTIATE_TEST_SUITE_P(
    Problems, NamePatternProblemTest,
    testing::Values(PatternProblemCase{"",
                                       "a pattern that names the file is needed, such as "
                                       "{name}_{width}x{height}"},
                    PatternProblemCase{"../{name}", kLeavesTheFolder},
                    PatternProblemCase{"small/{name}", kLeavesTheFolder},
                    PatternProblemCase{"{name}..x", kLeavesTheFolder},
                    PatternProblemCase{"/", kLeavesTheFolder},
                    PatternProblemCase{"{size}", "{size} is no field" + std::string(kFieldsAre)},
                    PatternProblemCase{"{}", "{} is no field" + std::string(kFieldsAre)},
                    PatternProblemCase{"{name",
                                       "a \"{\" begins no field" + std::string(kFieldsAre)},
                    PatternProblemCase{"name}", "a \"}\" ends no field" + std::string(kFieldsAre)},
                    // Doubled braces, dots apart and the fields are fine.
                    PatternProblemCase{"{{.{name}.}}", ""}, PatternProblemCase{".{ext}.", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- The job -------------------------------------------------------------------------

class ResizeJobTest : public testing::Test {
  protected:
    // Takes the size from `rig.options`, so a test sets `imageWidth` and `imageHeight` there
    // before it calls this. `rig.abbruch` is handed to the job, which sets it when the rest of the
    // batch should not run; tests read it afterwards.
    JobOutcome Run(const std::string& path) {
        return ResizeImageFile(path, rig.options.imageWidth, rig.options.imageHeight, rig.options,
                               rig.services, rig.abbruch);
    }
    // Writes a real bitmap whatever extension `name` has, and returns its path for `Run`. The
    // default 40x30 has a 4:3 aspect, so a width of 20 derives a height of 15.
    std::string Source(const std::string& name, std::int32_t width = 40, std::int32_t height = 30) {
        const std::string path = dir / name;
        test::WritePatternBmp(path, width, height);
        return path;
    }

    // Googletest builds a new fixture for every test, so files, recorded messages and options do
    // not carry over from one test to the next.
    TempFolder dir;
    JobRig rig;
};

struct UnsupportedCase {
    Answer answer;
    bool stayOnTop;
};

class UnsupportedFormatTest : public ResizeJobTest,
                              public testing::WithParamInterface<UnsupportedCase> {};

TEST_P(UnsupportedFormatTest, AsksAndCancelStopsTheBatch) {
    rig.options.stayOnTop = GetParam().stayOnTop;
    // Scripts the reply the job receives when it shows its message.
    rig.prompt.answers = {GetParam().answer};
    // The text is no picture of any kind. The job must turn the file down by its extension and not
    // attempt to decode it.
    test::WriteFileText(dir / "photo.gif", "not read");

    EXPECT_EQ(Run(dir / "photo.gif"), JobOutcome::Skipped);

    // The message shows the bare file name, not the folder it lies in.
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Does not support selected file format of \"photo.gif\""});
    // The outcome is `Skipped` for both answers; what differs is whether the batch goes on.
    EXPECT_EQ(rig.abbruch, GetParam().answer == Answer::Cancel);
    // Staying on top is switched off before the message, and switched on again afterwards only if
    // the option was set. The order matters: `{false, true}` would fail as `{true, false}`.
    const std::vector<bool> expectedSwitches =
        GetParam().stayOnTop ? std::vector<bool>{false, true} : std::vector<bool>{false};
    EXPECT_EQ(rig.windowStyle.switches, expectedSwitches);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"photo.gif"});
}

INSTANTIATE_TEST_SUITE_P(Answers, UnsupportedFormatTest,
                         testing::Values(UnsupportedCase{Answer::Ok, false},
                                         UnsupportedCase{Answer::Cancel, false},
                                         UnsupportedCase{Answer::Ok, true},
                                         UnsupportedCase{Answer::Cancel, true}));

// A height of 0 normally needs the source's sides to derive it. `notes.txt` is never created, so
// getting one message and no exception shows that the format check comes before the job tries to
// open the source.
TEST_F(ResizeJobTest, UnsupportedFileWithAspectDerivationOnlyAsks) {
    rig.options.imageHeight = 0;
    EXPECT_EQ(Run(dir / "notes.txt"), JobOutcome::Skipped);
    EXPECT_EQ(rig.prompt.texts.size(), 1u);
    EXPECT_FALSE(rig.abbruch);
}

class MissingFolderTest : public ResizeJobTest, public testing::WithParamInterface<const char*> {};

TEST_P(MissingFolderTest, AsksOnceAndStopsTheBatchWhateverTheAnswer) {
    const std::string source = Source("src.bmp");
    // An ordinary file serves as the target in the third row: the path exists, but is not a
    // folder, and must be treated as a missing one.
    test::WriteFileText(dir / "file", "");
    rig.options.sameAsSource = false;
    rig.options.targetFolder = true;
    // The empty row is passed on as an empty string and not joined to `dir`, so that it stands for
    // no folder chosen at all.
    rig.options.targetDir = GetParam()[0] == '\0' ? "" : dir / GetParam();
    rig.options.stayOnTop = true;

    EXPECT_EQ(Run(source), JobOutcome::Skipped);

    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Selected directory does not exist anymore!"});
    // No answer is scripted here, and the batch is still stopped. A missing target folder would
    // fail every further file in the same way, unlike an unsupported format, which concerns one
    // file.
    EXPECT_TRUE(rig.abbruch);
    EXPECT_EQ(rig.windowStyle.switches, (std::vector<bool>{false, true}));
    // The missing folder must not be created, and no output may land beside the source instead.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "src.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Folders, MissingFolderTest, testing::Values("gone", "", "file"));

TEST_F(ResizeJobTest, UnsupportedFileWithMissingFolderShowsBothMessagesInOrder) {
    rig.options.targetFolder = true;
    rig.options.targetDir = dir / "gone";
    // The first answer is Ok so that the job goes on to the folder check. The two answers are used
    // up in the order in which the messages appear.
    rig.prompt.answers = {Answer::Ok, Answer::Cancel};

    EXPECT_EQ(Run(dir / "photo.gif"), JobOutcome::Skipped);

    EXPECT_EQ(rig.prompt.texts,
              (std::vector<std::string>{"Does not support selected file format of \"photo.gif\"",
                                        "Selected directory does not exist anymore!"}));
    EXPECT_TRUE(rig.abbruch);
}

// The base name keeps its capitals while the extension follows the output format, so `Src.BMP`
// becomes `Src_20x15.bmp`. The file is loaded again to check that its real sides agree with the
// name.
TEST_F(ResizeJobTest, WritesBmpBesideTheSourceWithLowerCaseExtension) {
    const std::string source = Source("Src.BMP");
    rig.options.outputJpg = false;
    rig.options.outputBmp = true;
    rig.options.imageWidth = 20;
    rig.options.imageHeight = 0;

    EXPECT_EQ(Run(source), JobOutcome::Written);

    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Src.BMP", "Src_20x15.bmp"}));
    Bitmap written;
    written.LoadBmpFile(dir / "Src_20x15.bmp");
    EXPECT_EQ(written.Width(), 20);
    EXPECT_EQ(written.Height(), 15);
    EXPECT_TRUE(rig.prompt.texts.empty());
    // A job that shows no message must leave the window's stay-on-top state alone, since that is
    // switched only around messages.
    EXPECT_TRUE(rig.windowStyle.switches.empty());
}

TEST_F(ResizeJobTest, WritesIntoTheChosenFolderThroughALink) {
    const std::string source = Source("src.bmp");
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory_symlink(dir / "out", dir / "link");
    rig.options.sameAsSource = false;
    rig.options.targetFolder = true;
    // Combines a link to a folder with a trailing slash; both have to pass the folder check, and
    // the slash must not disturb the output name.
    rig.options.targetDir = dir / "link/";
    rig.options.imageWidth = 10;
    rig.options.imageHeight = 10;

    EXPECT_EQ(Run(source), JobOutcome::Written);

    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out/src_10x10.jpg"));
    // `Names` lists the top level of the temporary folder, not what is inside `out`, so this shows
    // that nothing was written beside the source.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link", "out", "src.bmp"}));
}

struct EmptySizeCase {
    std::int32_t width, height;
    bool percent;
    // The size as the message shows it, after percentages have been converted to pixels.
    const char* sizeText;
};

class EmptySizeTest : public ResizeJobTest, public testing::WithParamInterface<EmptySizeCase> {};

TEST_P(EmptySizeTest, WritesNothingAndCancelStopsTheBatch) {
    const std::string source = Source("src.bmp", 40, 30);
    rig.options.imageWidth = GetParam().width;
    rig.options.imageHeight = GetParam().height;
    rig.options.pixel = !GetParam().percent;
    rig.options.percent = GetParam().percent;
    // Cancel is scripted so that the stop flag can be checked as well.
    rig.prompt.answers = {Answer::Cancel};

    EXPECT_EQ(Run(source), JobOutcome::Skipped);

    ASSERT_EQ(rig.prompt.texts.size(), 1u);
    EXPECT_EQ(rig.prompt.texts[0], std::string("Cannot resize \"src.bmp\" to ") +
                                       GetParam().sizeText +
                                       ": the new size has no pixels. The file is skipped.");
    EXPECT_TRUE(rig.abbruch);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"src.bmp"});
}

// 1 % of 40x30 is 0.4 by 0.3, and both round to 0, so the message says 0x0 and not the
// percentages. A negative width is not treated as a side to derive: it stays as given and appears
// in the message as -5x20.
INSTANTIATE_TEST_SUITE_P(Sizes, EmptySizeTest,
                         testing::Values(EmptySizeCase{0, 0, false, "0x0"},
                                         EmptySizeCase{1, 1, true, "0x0"},
                                         EmptySizeCase{-5, 20, false, "-5x20"}));

TEST_F(ResizeJobTest, ClipboardGetsTheResampledPictureForBothFormats) {
    const std::string source = Source("src.bmp");
    rig.options.sameAsSource = false;
    rig.options.clipboard = true;
    rig.options.imageWidth = 13;
    rig.options.imageHeight = 7;
    // A quality this low would visibly alter the pixels if the picture went through JPEG encoding.
    // Equal pixels in the two runs therefore show that the clipboard gets the resampled picture
    // directly, whichever format is selected.
    rig.options.jpgQuality = 25;
    EXPECT_EQ(Run(source), JobOutcome::Written);
    rig.options.outputJpg = false;
    rig.options.outputBmp = true;
    EXPECT_EQ(Run(source), JobOutcome::Written);

    // Must hold before the two elements are accessed, hence `ASSERT` and not `EXPECT`.
    ASSERT_EQ(rig.clipboard.pictures.size(), 2u);
    const Bitmap& fromJpg = rig.clipboard.pictures[0];
    const Bitmap& fromBmp = rig.clipboard.pictures[1];
    EXPECT_EQ(fromJpg.Width(), 13);
    EXPECT_EQ(fromJpg.Height(), 7);
    EXPECT_EQ(fromJpg.Format(), PixelFormat::Rgb24);
    // `std::equal` with three iterators takes its length from the first range alone, so the sizes
    // have to match before the blocks are compared.
    ASSERT_EQ(fromJpg.PixelBlockSize(), fromBmp.PixelBlockSize());
    EXPECT_TRUE(std::equal(fromJpg.PixelBlock(), fromJpg.PixelBlock() + fromJpg.PixelBlockSize(),
                           fromBmp.PixelBlock()));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"src.bmp"});
}

TEST_F(ResizeJobTest, WithoutAClipboardTheFileIsSkippedWithAMessage) {
    const std::string source = Source("src.bmp");
    rig.options.sameAsSource = false;
    rig.options.clipboard = true;
    rig.clipboard.available = false;

    EXPECT_EQ(Run(source), JobOutcome::Skipped);

    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Cannot put \"src.bmp\" on the clipboard: no display is "
                                       "available. The file is skipped."});
    // Only this file is skipped. The batch goes on, in contrast to a missing target folder, which
    // stops it.
    EXPECT_FALSE(rig.abbruch);
    EXPECT_TRUE(rig.clipboard.pictures.empty());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"src.bmp"});
}

TEST_F(ResizeJobTest, AnUnreadableSourceThrowsAndWritesNothing) {
    // Starts with the two letters of the bitmap signature, so it gets past a check of those and
    // has to fail on the rest of the header.
    test::WriteFileText(dir / "bad.bmp", "BM but not a bitmap");
    EXPECT_THROW(Run(dir / "bad.bmp"), Error);
    EXPECT_THROW(Run(dir / "missing.jpg"), Error);
    // An empty JPEG file fails as it is decoded, whether a side is derived or both are given.
    test::WriteFileText(dir / "empty.jpg", "");
    // With 0 the source's sides are needed to derive the height; with 600 both sides are given.
    // The error text must be the same, so that it does not depend on how the size was asked for.
    for (const std::int32_t height : {0, 600}) {
        rig.options.imageHeight = height;
        try {
            Run(dir / "empty.jpg");
            // Records a failure if `Run` returns normally; without it the test would pass when no
            // exception is thrown.
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), "JPEG error #42") << height;
        }
    }
    // Unreadable sources are reported by exception alone: the job shows no message and leaves the
    // stop flag unset, so the caller decides how to go on.
    EXPECT_FALSE(rig.abbruch);
    EXPECT_TRUE(rig.prompt.texts.empty());
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.bmp", "empty.jpg"}));
}

// A target beyond what can be made fails with the text of the limit it breaks, before the
// source is decoded (a 1 x 20000 JPEG to a width of 800 would otherwise be decoded row by row
// into a picture of 800 x 16 million before failing), and writes nothing.
struct UnfitTargetCase {
    const char* name;
    const char* source;  // jpg or bmp
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t width;
    std::int32_t height;
    bool jpegOutput;
    // When set, the picture goes to the clipboard and no file is written, so JPEG's limit on a
    // side does not apply even with `jpegOutput` set.
    bool clipboard;
    const char* error;
};

class UnfitTargetTest : public ResizeJobTest,
                        public testing::WithParamInterface<UnfitTargetCase> {};

TEST_P(UnfitTargetTest, FailsWithTheLimitsText) {
    const UnfitTargetCase& c = GetParam();
    const std::string path = dir / (std::string("src.") + c.source);
    // The JPEG source is encoded here from a pattern bitmap, while the BMP is written directly.
    // The extension has to match the content, since the job picks its reader by it.
    if (std::string(c.source) == "jpg") {
        TJPEGImage jpeg;
        jpeg.Assign(test::PatternBitmap(c.sourceWidth, c.sourceHeight));
        jpeg.SaveToFile(path);
    } else {
        test::WritePatternBmp(path, c.sourceWidth, c.sourceHeight);
    }
    rig.options.imageWidth = c.width;
    rig.options.imageHeight = c.height;
    rig.options.outputJpg = c.jpegOutput;
    rig.options.outputBmp = !c.jpegOutput;
    rig.options.sameAsSource = !c.clipboard;
    rig.options.clipboard = c.clipboard;
    try {
        Run(path);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), c.error);
    }
    // Only the source remains, so no partly written output was left behind.
    EXPECT_EQ(dir.Names().size(), 1u);
    EXPECT_TRUE(rig.clipboard.pictures.empty());
}

// 1x20000 at width 800 derives a height of 20000 * 800 = 16,000,000. As JPEG output that breaks
// the side limit; as BMP or on the clipboard it breaks the pixel-block limit. It exceeds both, so
// the first row also fixes which is reported for JPEG: the side. 20000x20000 has sides JPEG can
// hold but 400 million pixels, so it gives the other text, and 65501x1 is the reverse case.
INSTANTIATE_TEST_SUITE_P(
    Limits, UnfitTargetTest,
    testing::Values(
        UnfitTargetCase{"TallJpegToJpeg", "jpg", 1, 20000, 800, 0, true, false, "JPEG error #41"},
        UnfitTargetCase{"TallJpegToBmp", "jpg", 1, 20000, 800, 0, false, false,
                        "Out of system resources"},
        UnfitTargetCase{"TallJpegToClipboard", "jpg", 1, 20000, 800, 0, true, true,
                        "Out of system resources"},
        UnfitTargetCase{"TallBmpToJpeg", "bmp", 1, 20000, 800, 0, true, false, "JPEG error #41"},
        // Within JPEG's sides but beyond the pixel-block ceiling.
        UnfitTargetCase{"HugeJpegToJpeg", "jpg", 10, 10, 20000, 20000, true, false,
                        "Out of system resources"},
        // A side JPEG cannot hold, in a picture that fits the ceiling.
        UnfitTargetCase{"WideJpegToJpeg", "jpg", 10, 10, 65501, 1, true, false, "JPEG error #41"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG output through the job's one JPEG object ------------------------------------

// The frame type (SOF0 sequential, SOF2 progressive) and the first quantizer of the
// luminance table of a JPEG datastream.
struct JpegFacts {
    // A 0 in either field means that the segment was not found, which no valid marker or quantizer
    // can be mistaken for.
    int frameMarker = 0;
    int firstQuantizer = 0;
};

// Walks the header segments by their lengths instead of searching for marker bytes, because the
// same byte values may occur inside a segment's data. It stops at the frame header, so a
// quantization table placed after it would not be seen.
JpegFacts ReadJpegFacts(const std::string& path) {
    const ByteBuffer data = ReadWholeFile(path, kMaxSourceFileBytes);
    JpegFacts facts;
    // Begins at 2 to step over the start-of-image marker, which has no length field.
    for (std::size_t i = 2; i + 4 < data.size();) {
        if (data[i] != 0xFF) {
            break;
        }
        const int marker = data[i + 1];
        // The length is stored high byte first and counts its own two bytes but not the marker's
        // two. A length of 67 therefore puts the next segment 2 + 67 = 69 bytes on.
        const std::size_t length = (data[i + 2] << 8) | data[i + 3];
        // 0xDB marks a quantization table. Byte `i + 4` holds the table's precision and number, so
        // its first value, one byte wide in an 8-bit table, is at `i + 5`. Testing for 0 keeps the
        // first table, which is taken to be the luminance one, from being overwritten by a later
        // one.
        if (marker == 0xDB && facts.firstQuantizer == 0) {
            facts.firstQuantizer = data[i + 5];
        }
        if (marker == 0xC0 || marker == 0xC2) {
            facts.frameMarker = marker;
            break;
        }
        i += 2 + length;
    }
    return facts;
}

// TIFF and bitmap sources, whether read a band at a time into the resampler or loaded whole,
// give the picture of the whole-picture route: the file loaded, then resampled.
class BandSourceTest : public ResizeJobTest, public testing::WithParamInterface<const char*> {};

TEST_P(BandSourceTest, GivesTheWholePictureResult) {
    const std::string file = GetParam();
    // Matches `.tiff` as well as `.tif`. The copy gets a plain `src.tif` or `src.bmp` name, and
    // this is what the job chooses its reader by.
    const bool tiff = file.find(".tif") != std::string::npos;
    const std::string source = dir / (tiff ? "src.tif" : "src.bmp");
    // Copied into the temporary folder because the output is written beside the source, and the
    // test data must stay unchanged.
    std::filesystem::copy_file(std::string(BRENVIK_TESTDATA_DIR) + "/" + file, source);
    rig.options.outputJpg = false;
    rig.options.outputBmp = true;
    rig.options.imageWidth = 23;
    rig.options.imageHeight = 0;
    Bitmap expected;
    if (tiff) {
        expected = LoadTiffAsBitmap(source);
    } else {
        expected.LoadBmpFile(source);
    }
    const TargetSize size = ComputeTargetSize(expected.Width(), expected.Height(), 23, 0, false);
    // Works in place, replacing `expected` by its resampled version. The kernel has to be the one
    // the job uses under the rig's options: if that default changes, this call must follow or
    // every row fails.
    ResampleBitmap(size.width, size.height, KernelLanczos3, 0.0f, expected);
    expected.SaveBmpFile(dir / "expected.bmp");

    // `ASSERT` is used because without an output file the comparison below would have nothing to
    // read.
    ASSERT_EQ(Run(source), JobOutcome::Written);

    // Whole files are compared byte for byte, headers included, so even a one-step rounding
    // difference between the two routes fails. The name is built from the computed height, which
    // varies with each file's aspect.
    EXPECT_EQ(ReadWholeFile(dir / ("src_" + std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + ".bmp"),
                            kMaxSourceFileBytes),
              ReadWholeFile(dir / "expected.bmp", kMaxSourceFileBytes));
}

INSTANTIATE_TEST_SUITE_P(Files, BandSourceTest,
                         testing::Values("pillow/tiff/hopper_lzw.tif",
                                         "libtiff/test-images/rgb-3c-8b.tiff",
                                         "libtiff.net/TestCase/rgb8-zip-pc.tif",
                                         "libtiff/test-images/quad-tile.jpg.tiff",
                                         "libtiff.net/TestCase/gray8-packbits-be.tif",
                                         "bmpsuite/g/rgb24.bmp", "bmpsuite/q/rgb24largepal.bmp",
                                         "image-rs/bmp/Info_R8_G8_B8_Top_Down.bmp",
                                         "bmpsuite/g/pal8.bmp"));

struct JpegOutputCase {
    const char* source;  // under the test data folder, or "" for a BMP source
    int quality;
    JpegFacts expected;
};

class JpegOutputTest : public ResizeJobTest, public testing::WithParamInterface<JpegOutputCase> {};

// A progressive source has to give a progressive output, and a sequential JPEG or a BMP a
// sequential one. The quantizer, by contrast, must come from the job's quality setting.
TEST_P(JpegOutputTest, CarriesProgressionAndUsesTheQuality) {
    std::string source = GetParam().source;
    // A bitmap has no frame type to pass on, so this row shows what the job writes when the source
    // gives no hint: sequential.
    if (source.empty()) {
        source = Source("src.bmp");
    } else {
        std::filesystem::copy_file(std::string(BRENVIK_TESTDATA_DIR) + "/" + source,
                                   dir / "src.jpg");
        source = dir / "src.jpg";
    }
    rig.options.jpgQuality = GetParam().quality;
    rig.options.imageWidth = 16;
    rig.options.imageHeight = 12;

    ASSERT_EQ(Run(source), JobOutcome::Written);

    const JpegFacts facts = ReadJpegFacts(dir / "src_16x12.jpg");
    EXPECT_EQ(facts.frameMarker, GetParam().expected.frameMarker);
    // Follows libjpeg's scaling: quality 80 gives a factor of 200 - 2 * 80 = 40, and (16 * 40 +
    // 50) / 100 is 6 in whole numbers. Quality 100 gives a factor of 0, hence a quantizer of 0,
    // which is raised to the smallest valid value, 1.
    EXPECT_EQ(facts.firstQuantizer, GetParam().expected.firstQuantizer);
}

// The first luminance quantizer (16 in the standard table) is 6 at quality 80, 1 at 100.
INSTANTIATE_TEST_SUITE_P(
    Sources, JpegOutputTest,
    testing::Values(JpegOutputCase{"libjpeg-turbo/testimages-history/testimgp.jpg", 80, {0xC2, 6}},
                    JpegOutputCase{"libjpeg-turbo/testimages/testorig.jpg", 80, {0xC0, 6}},
                    JpegOutputCase{"", 100, {0xC0, 1}}));

}  // namespace
}  // namespace brenvik
