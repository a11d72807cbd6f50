// Jobs on today's pictures: every format read, turned upright, resampled exactly, and
// written with the source's colour profile - and, when asked, its EXIF, XMP and date.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "imaging/Exif.h"
#include "imaging/JpegImage.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"
#include "imaging/TiffReader.h"
#include "imaging/support/OrientedTiff.h"
#include "imaging/support/PictureTestTools.h"
#include "pipeline/ResizeJob.h"
#include "pipeline/SourceMetadata.h"
#include "pipeline/SourceReader.h"
#include "pipeline/StreamedSource.h"
#include "pipeline/support/JobDoubles.h"
#include "pipeline/support/WholeSource.h"
#include "resample/Resampler.h"
#include "support/Errors.h"
#include "support/Files.h"

namespace brenvik {
namespace {

using test::Decoded;
using test::DecodeWhole;
using test::JobRig;
using test::TempFolder;

std::string TestData(const std::string& name) {
    return std::string(BRENVIK_TESTDATA_DIR) + "/" + name;
}

// The independent route: the whole picture turned upright pixel by pixel, resampled as a
// bitmap, and written by a JPEG object - or as a BMP file - with what the job carries.
struct Expected {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

Expected ExpectedOutput(const std::string& path, const Options& options, const TempFolder& dir) {
    Decoded decoded = DecodeWhole(path);
    decoded.picture.SetPixelFormat(PixelFormat::Rgb24);
    Bitmap upright =
        Oriented(decoded.picture, OrientationToApply(decoded.metadata.orientation, options));
    const TargetSize size = ComputeTargetSize(upright.Width(), upright.Height(), options.imageWidth,
                                              options.imageHeight, options.percent);
    ResampleBitmap(size.width, size.height, KernelLanczos3, 0.0f, upright);
    const std::string name = FileNamePart(RemoveExtension(path)) + "_" +
                             std::to_string(size.width) + "x" + std::to_string(size.height);
    if (!options.outputJpg) {
        upright.SaveBmpFile(dir / "expected.bmp");
        return {name + ".bmp", test::ReadFileBytes(dir / "expected.bmp")};
    }
    TJPEGImage jpeg;
    jpeg.ProgressiveEncoding = decoded.progressive;
    jpeg.CompressionQuality = options.jpgQuality;
    jpeg.Assign(upright);
    jpeg.SetOutputMetadata(OutputMetadataFor(decoded.metadata, size, options));
    const ByteBuffer bytes = jpeg.CompressedData();
    return {name + ".jpg", std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size())};
}

// What the job hands a streamed reader for the file at path: the plan its headers give.
ResampleTarget PlannedTarget(const std::string& path, const Options& options) {
    const std::optional<PictureSize> stored = ReadPictureSize(path, false);
    EXPECT_TRUE(stored.has_value()) << path;
    return ResampleTargetFor(PlanJob(path, stored.value_or(PictureSize{}), options.imageWidth,
                                     options.imageHeight, options),
                             options);
}

class PictureJob : public ::testing::Test {
  protected:
    PictureJob() {
        rig.options.sameAsSource = false;
        rig.options.targetFolder = true;
        rig.options.targetDir = out.Path();
        rig.options.ratio = true;
        rig.options.imageWidth = 90;
        rig.options.imageHeight = 0;
    }

    JobOutcome Run(const std::string& path) {
        return ResizeImageFile(path, rig.options.imageWidth, rig.options.imageHeight, rig.options,
                               rig.services, rig.abbruch);
    }

    // The metadata of the one JPEG file the job wrote.
    ImageMetadata WrittenMetadata(const std::string& name) {
        TJPEGImage output;
        output.LoadFromFile(out / name);
        return output.Metadata();
    }

    TempFolder out;
    TempFolder scratch;
    JobRig rig;
};

struct OutputCase {
    const char* file;
    bool bmp = false;
};

class PictureOutputTest : public PictureJob, public ::testing::WithParamInterface<OutputCase> {};

// Every format, depth, transparency and orientation gives the bytes of the independent route,
// named after the upright picture.
TEST_P(PictureOutputTest, IsTheUprightPictureResampledExactly) {
    const std::string path = TestData(GetParam().file);
    rig.options.outputJpg = !GetParam().bmp;
    rig.options.outputBmp = GetParam().bmp;
    const Expected expected = ExpectedOutput(path, rig.options, scratch);
    ASSERT_EQ(Run(path), JobOutcome::Written);
    ASSERT_EQ(out.Names(), std::vector<std::string>{expected.name});
    EXPECT_TRUE(test::ReadFileBytes(out / expected.name) == expected.bytes) << expected.name;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PictureOutputTest,
    ::testing::Values(
        // JPEG in all eight orientations (each 1800 x 1200 upright), and with a profile.
        OutputCase{"exif-orientation-examples/Landscape_1.jpg"},
        OutputCase{"exif-orientation-examples/Landscape_2.jpg"},
        OutputCase{"exif-orientation-examples/Landscape_3.jpg"},
        OutputCase{"exif-orientation-examples/Landscape_4.jpg"},
        OutputCase{"exif-orientation-examples/Landscape_5.jpg"},
        OutputCase{"exif-orientation-examples/Landscape_6.jpg"},
        OutputCase{"exif-orientation-examples/Landscape_7.jpg"},
        OutputCase{"exif-orientation-examples/Landscape_8.jpg"},
        OutputCase{"exif-orientation-examples/Landscape_6.jpg", true},
        OutputCase{"wide-gamut-tests/P3-sRGB-color-bars.jpg"},
        // PNG: 16-bit colour and grey with alpha, interlaced palette, colour key, alpha (also as
        // BMP), eXIf orientation 6 with a profile.
        OutputCase{"pngsuite/oi2n2c16.png"}, OutputCase{"pngsuite/bggn4a16.png"},
        OutputCase{"pngsuite/basi3p04.png"}, OutputCase{"pngsuite/tbrn2c08.png"},
        OutputCase{"pngsuite/basn6a08.png"}, OutputCase{"pngsuite/basn6a08.png", true},
        OutputCase{"image-png/bugfixes/F-exif-chunk-early.png"},
        // WebP: lossy, orientation 5, an animation's first frame, EXIF and profile.
        OutputCase{"pillow/webp/hopper.webp"}, OutputCase{"pillow/webp/hopper_orientation_5.webp"},
        OutputCase{"pillow/webp/anim_frame1.webp"}, OutputCase{"pillow/webp/flower.webp"},
        // HEIF and AVIF: 10-bit with alpha, a phone's tiled photo with a Display P3 profile,
        // rotated and mirrored by the file, a profile.
        OutputCase{"pillow-heif/heif/RGBA_10__29x100.heif"},
        OutputCase{"pillow-heif/heif-other/pug.heic"}, OutputCase{"pillow/avif/rot3mir1.avif"},
        OutputCase{"avif-sample-images/red-at-12-oclock-with-color-profile-lossy.avif"},
        // TIFF: 16-bit with alpha and a profile; a CCITT G4 page stored turned, with its
        // Orientation tag 6.
        OutputCase{"pillow/tiff/tiff_16bit_RGBa.tiff"},
        OutputCase{"pillow/tiff/g4_orientation_6.tif"}),
    [](const auto& info) {
        std::string name = FileNamePart(RemoveExtension(info.param.file)) + "_" +
                           ExtensionOf(info.param.file) + (info.param.bmp ? "_bmp" : "");
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST_F(PictureJob, EveryOrientationGivesTheUprightSize) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string name = "Landscape_" + std::to_string(orientation);
        ASSERT_EQ(Run(TestData("exif-orientation-examples/" + name + ".jpg")), JobOutcome::Written);
        EXPECT_TRUE(std::filesystem::exists(out / (name + "_90x60.jpg"))) << name;
        EXPECT_EQ(ReadPictureSize(TestData("exif-orientation-examples/" + name + ".jpg"), true)
                      .value()
                      .width,
                  1800)
            << name;
    }
}

// A portrait photo stored sideways: 4000 x 3000 as stored, Orientation 6; width 800 with the
// aspect ratio kept gives the portrait's 800 x 1067.
TEST_F(PictureJob, SizeAndNameSeeThePortrait) {
    // EXIF of one entry: Orientation (0x0112, SHORT) = 6, big-endian.
    OutputMetadata metadata;
    metadata.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                     0,   0,   0, 1,  0, 6, 0, 0, 0, 0, 0,    0,    0, 0};
    JpegRowEncoder encoder(4000, 3000, 75, false, metadata);
    const std::vector<std::uint8_t> row(3 * 4000, 0x80);
    for (int y = 0; y < 3000; ++y) {
        encoder.WriteRow(row.data());
    }
    const ByteBuffer jpeg = encoder.Finish();
    const std::string path = scratch / "portrait.jpg";
    test::WriteFileBytes(path, std::vector<std::uint8_t>(jpeg.data(), jpeg.data() + jpeg.size()));
    rig.options.imageWidth = 800;
    ASSERT_EQ(Run(path), JobOutcome::Written);
    EXPECT_EQ(out.Names(), std::vector<std::string>{"portrait_800x1067.jpg"});
}

TEST_F(PictureJob, AutoRotateOffKeepsThePictureAsStored) {
    rig.options.autoRotate = false;
    rig.options.keepMetadata = true;
    const std::string path = TestData("exif-orientation-examples/Landscape_6.jpg");
    const Expected expected = ExpectedOutput(path, rig.options, scratch);
    EXPECT_EQ(expected.name, "Landscape_6_90x135.jpg");
    ASSERT_EQ(Run(path), JobOutcome::Written);
    ASSERT_EQ(out.Names(), std::vector<std::string>{expected.name});
    EXPECT_TRUE(test::ReadFileBytes(out / expected.name) == expected.bytes);
    // The output still says how to turn it.
    EXPECT_EQ(WrittenMetadata(expected.name).orientation, 6);
    EXPECT_EQ(ReadPictureSize(path, false).value().width, 1200);
}

// Only the colour profile leaves the source unless metadata is kept; then EXIF (upright, no
// thumbnail, the output's size) and XMP come along.
TEST_F(PictureJob, MetadataIsCarriedOnlyWhenAsked) {
    const std::string path = TestData("libavif/jpeg/paris_exif_xmp_icc.jpg");
    const ImageMetadata source = DecodeWhole(path).metadata;
    ASSERT_FALSE(source.icc.empty());
    ASSERT_FALSE(source.exif.empty());
    ASSERT_FALSE(source.xmp.empty());

    ASSERT_EQ(Run(path), JobOutcome::Written);
    const ImageMetadata plain = WrittenMetadata("paris_exif_xmp_icc_90x67.jpg");
    EXPECT_EQ(plain.icc, source.icc);
    EXPECT_TRUE(plain.exif.empty());
    EXPECT_TRUE(plain.xmp.empty());

    rig.options.keepMetadata = true;
    rig.options.imageWidth = 91;
    ASSERT_EQ(Run(path), JobOutcome::Written);
    const ImageMetadata kept = WrittenMetadata("paris_exif_xmp_icc_91x68.jpg");
    EXPECT_EQ(kept.icc, source.icc);
    EXPECT_EQ(kept.exif, ExifForOutput(source.exif, 91, 68, true));
    EXPECT_EQ(kept.xmp, source.xmp);
}

TEST_F(PictureJob, TurnedPictureKeepsEXIFThatSaysUpright) {
    rig.options.keepMetadata = true;
    ASSERT_EQ(Run(TestData("exif-orientation-examples/Landscape_6.jpg")), JobOutcome::Written);
    const ImageMetadata kept = WrittenMetadata("Landscape_6_90x60.jpg");
    ASSERT_FALSE(kept.exif.empty());
    EXPECT_EQ(ExifOrientation(kept.exif), 1);
    EXPECT_EQ(kept.orientation, 1);
}

// PNG, WebP and AVIF outputs: each decoded back by its own library's tool to the resampled
// picture at its size (exactly for PNG, closely for the lossy two), carrying the source's
// profile, and its EXIF and XMP when metadata is kept.
struct FormatCase {
    OutputFormat format;
    const char* decode;     // to {out}.pam; {in} the output
    double meanDifference;  // of the samples decoded from the resampled ones
};

class FormatOutputTest : public PictureJob, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatOutputTest, DecodesWithItsToolToThePictureWithTheMetadata) {
    const std::string path = TestData("libavif/jpeg/paris_exif_xmp_icc.jpg");
    rig.options.format = GetParam().format;
    rig.options.keepMetadata = true;
    rig.options.jpgQuality = 90;
    ASSERT_EQ(Run(path), JobOutcome::Written);
    const std::string name = "paris_exif_xmp_icc_90x67." + ExtensionFor(GetParam().format);
    ASSERT_EQ(out.Names(), std::vector<std::string>{name});
    const std::string output = out / name;

    std::string command = GetParam().decode;
    for (const auto& [field, value] :
         {std::pair<std::string, std::string>{"{in}", testing::Quoted(output)},
          {"{out}", testing::Quoted(scratch / "out")}}) {
        for (std::size_t at = command.find(field); at != std::string::npos;
             at = command.find(field)) {
            command.replace(at, field.size(), value);
        }
    }
    ASSERT_TRUE(testing::RunTool(command)) << command;
    const testing::Pam pam = testing::ReadPam(scratch / "out.pam");
    ASSERT_EQ(pam.width, 90);
    ASSERT_EQ(pam.height, 67);
    Decoded decoded = DecodeWhole(path);
    decoded.picture.SetPixelFormat(PixelFormat::Rgb24);
    ResampleBitmap(90, 67, KernelLanczos3, 0.0f, decoded.picture);
    std::vector<std::uint8_t> resampled;
    for (int y = 0; y < 67; ++y) {
        resampled.insert(resampled.end(), decoded.picture.RowPointer(y),
                         decoded.picture.RowPointer(y) + 3 * 90);
    }
    const std::vector<std::uint8_t> shown = testing::ExpectedBgr(pam);
    ASSERT_EQ(shown.size(), resampled.size());
    double difference = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        difference += std::abs(shown[i] - resampled[i]);
    }
    EXPECT_LE(difference / static_cast<double>(shown.size()), GetParam().meanDifference);

    EXPECT_EQ(testing::Exiftool("ICC_Profile", output), decoded.metadata.icc);
    EXPECT_EQ(testing::Exiftool("XMP", output), decoded.metadata.xmp);
    EXPECT_EQ(testing::ExiftoolValue("EXIF:ExifImageWidth", output), "90");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatOutputTest,
    // Lossy WebP halves the chroma resolution, which shows in a picture this small.
    ::testing::Values(FormatCase{OutputFormat::Png, "pngtopam {in} > {out}.pam", 0},
                      FormatCase{OutputFormat::Webp, "dwebp -quiet -pam {in} -o {out}.pam", 4},
                      FormatCase{OutputFormat::Avif,
                                 "avifdec --ignore-icc {in} {out}.png >/dev/null && "
                                 "pngtopam {out}.png > {out}.pam",
                                 3}),
    [](const auto& info) { return ExtensionFor(info.param.format); });

TEST_F(PictureJob, KeepDateGivesEachOutputItsSourcesTime) {
    const std::string source = scratch / "old.png";
    test::WriteFileBytes(source, test::ReadFileBytes(TestData("pngsuite/basn2c08.png")));
    const struct timespec times[2] = {{978307200, 5}, {978307200, 123456789}};  // 2001-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    struct stat info {};

    ASSERT_EQ(Run(source), JobOutcome::Written);
    ASSERT_EQ(::stat((out / "old_90x90.jpg").c_str(), &info), 0);
    EXPECT_GT(info.st_mtim.tv_sec, 978307200);

    rig.options.keepDate = true;
    rig.options.outputJpg = false;
    rig.options.outputBmp = true;
    ASSERT_EQ(Run(source), JobOutcome::Written);
    ASSERT_EQ(::stat((out / "old_90x90.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
    // A rerun that skips outputs no older than their sources finds it up to date.
    rig.services.skipUpToDate = true;
    EXPECT_EQ(Run(source), JobOutcome::UpToDate);
}

// A damaged file fails with its reader's message and leaves nothing; a size without pixels is
// skipped with the usual message, before anything is decoded.
TEST_F(PictureJob, DamagedFilesAndEmptySizesLeaveNothing) {
    const std::string truncated = TestData("pillow-heif/heif-bad/truncated.heic");
    const std::string message = test::ErrorMessageOf([&] { Run(truncated); });
    EXPECT_EQ(message.rfind("Cannot read HEIF file \"" + truncated + "\". ", 0), 0u) << message;

    const std::string broken = scratch / "broken.png";
    auto bytes = test::ReadFileBytes(TestData("pngsuite/basn2c08.png"));
    bytes.resize(bytes.size() / 2);
    test::WriteFileBytes(broken, bytes);
    const std::string pngMessage = test::ErrorMessageOf([&] { Run(broken); });
    EXPECT_EQ(pngMessage.rfind("Cannot read PNG file \"" + broken + "\". ", 0), 0u) << pngMessage;

    rig.options.percent = true;
    rig.options.pixel = false;
    rig.options.imageWidth = 1;
    EXPECT_EQ(Run(TestData("pngsuite/basn2c08.png")), JobOutcome::Skipped);
    ASSERT_EQ(rig.prompt.texts.size(), 1u);
    EXPECT_EQ(rig.prompt.texts[0],
              "Cannot resize \"basn2c08.png\" to 0x0: the new size has no pixels. The file is "
              "skipped.");
    EXPECT_TRUE(out.Names().empty());
}

// ---- TIFF orientations --------------------------------------------------------------------

using testing::RgbPicture;
using testing::TiffLayout;

class TiffOrientationJob : public PictureJob,
                           public ::testing::WithParamInterface<testing::TiffTurn> {
  protected:
    TiffOrientationJob() {
        rig.options.outputJpg = false;
        rig.options.outputBmp = true;
    }

    // The 37 x 23 picture, grey for a grey layout.
    RgbPicture Picture() const {
        return testing::UnevenPicture(37, 23, GetParam().layout == TiffLayout::Grey16Strips);
    }

    std::string Write(const std::string& name, const RgbPicture& stored, int orientation) {
        const std::string path = scratch / name;
        testing::WriteTiffPicture(path, stored, GetParam().layout,
                                  static_cast<std::uint16_t>(orientation));
        return path;
    }

    // Runs the job on both files: each gives one output, named by these sides, and path's has
    // the bytes of reference's.
    void ExpectSameOutput(const std::string& reference, const std::string& path,
                          std::uint32_t width, std::uint32_t height) {
        ASSERT_EQ(Run(reference), JobOutcome::Written);
        ASSERT_EQ(Run(path), JobOutcome::Written);
        const TargetSize size =
            ComputeTargetSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                              rig.options.imageWidth, 0, false);
        const auto outputOf = [&](const std::string& source) {
            return FileNamePart(RemoveExtension(source)) + "_" + std::to_string(size.width) + "x" +
                   std::to_string(size.height) + ".bmp";
        };
        std::vector<std::string> names = {outputOf(path), outputOf(reference)};
        std::sort(names.begin(), names.end());
        ASSERT_EQ(out.Names(), names);
        EXPECT_TRUE(test::ReadFileBytes(out / outputOf(path)) ==
                    test::ReadFileBytes(out / outputOf(reference)));
    }
};

// A picture stored turned or mirrored gives, byte for byte, the output of the same picture
// stored upright, named by the upright sides; the strips are read straight into the resampler
// that turns them, and the up-to-date check sees the upright sides too.
TEST_P(TiffOrientationJob, OutputIsTheUprightFilesOutput) {
    const RgbPicture upright = Picture();
    const std::string plain = Write("upright.tif", upright, 1);
    const int orientation = GetParam().orientation;
    const std::string turned =
        Write("turned.tif", testing::StoredForOrientation(upright, orientation), orientation);

    ExpectSameOutput(plain, turned, upright.width, upright.height);

    const std::optional<ResampledSource> streamed =
        ReadTiffResampled(turned, PlannedTarget(turned, rig.options));
    ASSERT_EQ(streamed.has_value(), GetParam().layout == TiffLayout::LzwStrips);
    if (streamed) {
        const std::optional<ResampledSource> reference =
            ReadTiffResampled(plain, PlannedTarget(plain, rig.options));
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(streamed->sourceWidth, 37);
        EXPECT_EQ(streamed->sourceHeight, 23);
        EXPECT_TRUE(streamed->picture.PixelBlockSize() == reference->picture.PixelBlockSize() &&
                    std::equal(streamed->picture.PixelBlock(),
                               streamed->picture.PixelBlock() + streamed->picture.PixelBlockSize(),
                               reference->picture.PixelBlock()));
    }

    const std::optional<PictureSize> size = ReadPictureSize(turned, true);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 37);
    EXPECT_EQ(size->height, 23);
    rig.services.skipUpToDate = true;
    EXPECT_EQ(Run(turned), JobOutcome::UpToDate);
}

// With -AutoRotate off the Orientation tag changes nothing: the picture is taken as stored,
// rows top down as the file holds them, and named by the stored sides.
TEST_P(TiffOrientationJob, WithoutAutoRotateThePictureIsTakenAsStored) {
    rig.options.autoRotate = false;
    const int orientation = GetParam().orientation;
    const RgbPicture stored = testing::StoredForOrientation(Picture(), orientation);
    const std::string untagged = Write("untagged.tif", stored, 1);
    const std::string tagged = Write("tagged.tif", stored, orientation);

    ExpectSameOutput(untagged, tagged, stored.width, stored.height);

    EXPECT_EQ(ReadPictureSize(tagged, false).value().width, static_cast<int>(stored.width));
    rig.services.skipUpToDate = true;
    EXPECT_EQ(Run(tagged), JobOutcome::UpToDate);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffOrientationJob,
                         ::testing::ValuesIn(testing::EveryLayoutTurned(2)), testing::TiffTurnName);

// Strips that stop decoding part-way leave the picture to the whole-picture reader, which
// turns it all the same: the output is the independent route's, named by the upright sides.
TEST_F(PictureJob, DamagedTurnedStripsAreTurnedWhole) {
    SilenceTiffMessages();
    const RgbPicture upright = testing::UnevenPicture(40, 64);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string path = scratch / ("cut" + std::to_string(orientation) + ".tif");
        testing::WriteTiffPicture(path, testing::StoredForOrientation(upright, orientation),
                                  TiffLayout::LzwStrips, static_cast<std::uint16_t>(orientation));
        // libtiff writes the strips first and the directory last (little-endian here): the
        // last third of the strips' bytes become codes no LZW table holds yet.
        std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
        const std::size_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
        std::fill(bytes.begin() + 8 + (directory - 8) * 2 / 3,
                  bytes.begin() + static_cast<std::ptrdiff_t>(directory), 0xFF);
        test::WriteFileBytes(path, bytes);
        ASSERT_FALSE(ReadTiffResampled(path, PlannedTarget(path, rig.options)).has_value())
            << orientation;

        const Expected expected = ExpectedOutput(path, rig.options, scratch);
        EXPECT_EQ(expected.name, "cut" + std::to_string(orientation) + "_90x144.jpg");
        ASSERT_EQ(Run(path), JobOutcome::Written);
        EXPECT_TRUE(test::ReadFileBytes(out / expected.name) == expected.bytes) << orientation;
    }
}

// The real G4 page in six orientations: each output is named by the upright 590 x 88 page and
// shows the orientation-1 file's page but for the few pixels of lettering its program drew
// anew for each file (TiffReaderTest); turned any other way, it would differ all over.
TEST_F(PictureJob, RealTiffOrientationsGiveTheUprightPage) {
    rig.options.outputJpg = false;
    rig.options.outputBmp = true;
    rig.options.imageWidth = 295;
    const auto outputOf = [&](int file) {
        const std::string path =
            TestData("pillow/tiff/g4_orientation_" + std::to_string(file) + ".tif");
        EXPECT_EQ(Run(path), JobOutcome::Written);
        const std::optional<PictureSize> size = ReadPictureSize(path, true);
        EXPECT_TRUE(size && size->width == 590 && size->height == 88) << path;
        Bitmap bitmap;
        bitmap.LoadBmpFile(out / ("g4_orientation_" + std::to_string(file) + "_295x44.bmp"));
        return bitmap;
    };
    const Bitmap reference = outputOf(1);
    for (const int file : {2, 3, 5, 6, 7}) {
        const Bitmap output = outputOf(file);
        ASSERT_EQ(output.Width(), reference.Width()) << file;
        ASSERT_EQ(output.Height(), reference.Height()) << file;
        std::int64_t difference = 0;
        for (int y = 0; y < output.Height(); ++y) {
            for (int x = 0; x < 3 * output.Width(); ++x) {
                difference += std::abs(output.RowPointer(y)[x] - reference.RowPointer(y)[x]);
            }
        }
        EXPECT_LT(difference, 3 * output.Width() * output.Height()) << "mean above 1, " << file;
    }
}

}  // namespace
}  // namespace brenvik
