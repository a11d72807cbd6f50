// Jobs that fit, fill or never enlarge, on every route a source takes: a JPEG file decoded row
// by row (stored upright or turned, encoded as its rows come, decoded ahead by a batch), bitmap
// and TIFF files read in bands, PNG, WebP and HEIF rows, and pictures loaded whole. Each output
// is the reference passes' resampling of the plan's region of the upright picture, as if that
// region were the whole picture, and is named by its size.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "imaging/JpegImage.h"
#include "imaging/Orientation.h"
#include "imaging/support/OrientedTiff.h"
#include "pipeline/ResizeJob.h"
#include "pipeline/SourceMetadata.h"
#include "pipeline/TargetSize.h"
#include "pipeline/support/JobDoubles.h"
#include "pipeline/support/WholeSource.h"
#include "resample/Kernel.h"
#include "resample/reference/ReferencePasses.h"
#include "support/Files.h"

namespace brenvik {
namespace {

using test::JobRig;
using test::TempFolder;

struct Expected {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The independent route: the source decoded whole, turned upright pixel by pixel, its region
// cut out and resampled by the reference passes, and encoded as the job's output would be.
Expected ExpectedOutput(const std::string& path, const Options& options, const TempFolder& dir) {
    test::Decoded decoded = test::DecodeWhole(path);
    decoded.picture.SetPixelFormat(PixelFormat::Rgb24);
    const Bitmap upright =
        Oriented(decoded.picture, OrientationToApply(decoded.metadata.orientation, options));
    const Sizing sizing = ComputeSizing(upright.Width(), upright.Height(), options.imageWidth,
                                        options.imageHeight, options);
    const Bitmap region = Cropped(upright, sizing.region);
    Bitmap target;
    target.SetPixelFormat(PixelFormat::Rgb24);
    target.SetSize(sizing.size.width, sizing.size.height);
    ReferenceResampleTwoPass(Lanczos3Kernel, region, target, kLanczos3DefaultRadius);
    const std::string name = FileNamePart(RemoveExtension(path)) + "_" +
                             std::to_string(sizing.size.width) + "x" +
                             std::to_string(sizing.size.height);
    if (!options.outputJpg) {
        target.SaveBmpFile(dir / "expected.bmp");
        return {name + ".bmp", test::ReadFileBytes(dir / "expected.bmp")};
    }
    const ByteBuffer bytes = EncodeJpeg(target, options.jpgQuality, decoded.progressive,
                                        OutputMetadataFor(decoded.metadata, sizing.size, options));
    return {name + ".jpg", std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size())};
}

struct ModeCase {
    // A file of the shared test data, or one the test makes: "pattern WxH.bmp" (a 24-bit
    // bitmap), "lzw N.tif" (a picture in LZW strips stored with orientation N), "tiles N.tif".
    std::string file;
    ResizeMode mode;
    std::int32_t width, height;
    bool shrinkOnly = false;
    bool jpeg = false;  // JPEG output, else BMP
};

class SizeModeJobTest : public ::testing::TestWithParam<ModeCase> {
  protected:
    SizeModeJobTest() {
        rig.options.sameAsSource = false;
        rig.options.targetFolder = true;
        rig.options.targetDir = out.Path();
        rig.options.resizeMode = GetParam().mode;
        rig.options.imageWidth = GetParam().width;
        rig.options.imageHeight = GetParam().height;
        rig.options.shrinkOnly = GetParam().shrinkOnly;
        rig.options.outputJpg = GetParam().jpeg;
        rig.options.outputBmp = !GetParam().jpeg;
        rig.options.jpgQuality = 90;
    }

    // The case's source file.
    std::string Source(const std::string& file) {
        int width = 0;
        int height = 0;
        int orientation = 0;
        if (std::sscanf(file.c_str(), "pattern %dx%d.bmp", &width, &height) == 2) {
            test::WritePatternBmp(sources / file, width, height);
            return sources / file;
        }
        for (const auto layout : {testing::TiffLayout::LzwStrips, testing::TiffLayout::Tiles}) {
            const std::string form =
                std::string(layout == testing::TiffLayout::LzwStrips ? "lzw" : "tiles") + " %d.tif";
            if (std::sscanf(file.c_str(), form.c_str(), &orientation) == 1) {
                // 38 x 23 upright, so that a centred region leaves more on one side than on
                // the other.
                testing::WriteTiffPicture(
                    sources / file,
                    testing::StoredForOrientation(testing::UnevenPicture(38, 23), orientation),
                    layout, static_cast<std::uint16_t>(orientation));
                return sources / file;
            }
        }
        return std::string(BRENVIK_TESTDATA_DIR) + "/" + file;
    }

    void ExpectOutput(const std::string& path) {
        const Expected expected = ExpectedOutput(path, rig.options, scratch);
        ASSERT_TRUE(std::filesystem::exists(out / expected.name))
            << expected.name << " not among the outputs";
        EXPECT_TRUE(test::ReadFileBytes(out / expected.name) == expected.bytes) << expected.name;
    }

    TempFolder sources;
    TempFolder out;
    TempFolder scratch;
    JobRig rig;
};

TEST_P(SizeModeJobTest, IsTheRegionResampledByTheReferencePasses) {
    const std::string path = Source(GetParam().file);
    ASSERT_EQ(ResizeImageFile(path, rig.options.imageWidth, rig.options.imageHeight, rig.options,
                              rig.services, rig.abbruch),
              JobOutcome::Written);
    ASSERT_EQ(out.Names().size(), 1u);
    ExpectOutput(path);
}

// A batch decodes the JPEG files after the first ahead, on a worker of its own, by the same
// plan.
TEST_P(SizeModeJobTest, DecodedAheadInABatchToo) {
    const std::string first = sources / "first.bmp";
    test::WritePatternBmp(first, 30, 20);
    const std::string path = Source(GetParam().file);
    BatchSettings settings;
    settings.readAheadWorkers = 1;
    const BatchCounts counts = rig.Run(BatchKind::CommandLine, {first, path}, settings);
    ASSERT_EQ(counts.written, 2u);
    ExpectOutput(path);
}

constexpr ResizeMode kFit = ResizeMode::Fit;
constexpr ResizeMode kFill = ResizeMode::Fill;

std::vector<ModeCase> Cases() {
    std::vector<ModeCase> cases;
    // JPEG rows in every orientation. 40 x 13 leaves rows 0..306 above the region and
    // 892..1199 below it in the 1800 x 1200 upright picture, so a region taken from the wrong
    // end of a turned picture shows.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        cases.push_back(
            {"exif-orientation-examples/Landscape_" + std::to_string(orientation) + ".jpg", kFill,
             40, 13});
    }
    // Encoded as the rows come (upright), and by the JPEG object (turned).
    cases.push_back({"exif-orientation-examples/Landscape_1.jpg", kFill, 7, 16, false, true});
    cases.push_back({"exif-orientation-examples/Landscape_6.jpg", kFill, 7, 16, false, true});
    cases.push_back({"exif-orientation-examples/Landscape_6.jpg", kFit, 30, 30});
    // A grey JPEG, decoded whole.
    cases.push_back({"pillow/jpeg/hopper_gray.jpg", kFill, 7, 16});
    // Bitmap bands read by two threads from the region's rows and columns, and a palette
    // bitmap loaded whole.
    cases.push_back({"pattern 61x48.bmp", kFill, 16, 7});
    cases.push_back({"pattern 60x48.bmp", kFill, 7, 16});
    cases.push_back({"pattern 60x48.bmp", kFill, 400, 400, true});
    cases.push_back({"bmpsuite/g/pal8.bmp", kFill, 9, 13});
    // TIFF strips, upright and turned, and tiles loaded whole.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        cases.push_back({"lzw " + std::to_string(orientation) + ".tif", kFill, 5, 4});
    }
    cases.push_back({"tiles 6.tif", kFill, 5, 4});
    cases.push_back({"tiles 1.tif", kFit, 10, 0});
    // PNG, WebP, HEIF and AVIF rows, some turned by their files.
    cases.push_back({"pngsuite/basn2c08.png", kFill, 9, 4});
    cases.push_back({"pngsuite/basn2c08.png", kFit, 4000, 4000, true});
    cases.push_back({"image-png/bugfixes/F-exif-chunk-early.png", kFill, 5, 9});
    cases.push_back({"pillow/webp/hopper_orientation_5.webp", kFill, 11, 5});
    cases.push_back({"pillow-heif/heif/RGBA_10__29x100.heif", kFill, 5, 3});
    cases.push_back({"pillow/avif/rot3mir1.avif", kFill, 3, 7});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ModeCase>& info) {
    const ModeCase& c = info.param;
    std::string name = FileNamePart(c.file) + "_" +
                       (c.mode == kFit    ? "fit"
                        : c.mode == kFill ? "fill"
                                          : "size") +
                       std::to_string(c.width) + "x" + std::to_string(c.height) +
                       (c.shrinkOnly ? "_shrink" : "") + (c.jpeg ? "_jpg" : "");
    for (char& ch : name) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Routes, SizeModeJobTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace brenvik
