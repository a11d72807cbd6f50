// Outputs under a file-size limit: the highest quality whose file fits, or a smaller picture,
// with each format's own encoder; and jobs that write them, named by their final size.

#include "pipeline/FileSizeFit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/FileSizeLimit.h"
#include "imaging/JpegImage.h"
#include "imaging/PictureWriter.h"
#include "pipeline/ResizeJob.h"
#include "pipeline/SourceMetadata.h"
#include "pipeline/support/JobDoubles.h"
#include "pipeline/support/WholeSource.h"
#include "resample/Resampler.h"
#include "support/Errors.h"
#include "support/Files.h"

namespace brenvik {
namespace {

using test::JobRig;
using test::TempFolder;

// A photograph at 160 x 107: grain enough that each quality has a size of its own.
const Bitmap& Photo() {
    static const Bitmap photo = [] {
        Bitmap picture = test::DecodeWhole(std::string(BRENVIK_TESTDATA_DIR) +
                                           "/exif-orientation-examples/Landscape_1.jpg")
                             .picture;
        ResampleBitmap(160, 107, KernelLanczos3, 0.0f, picture);
        return picture;
    }();
    return photo;
}

struct FormatCase {
    const char* name;
    LimitedFormat format;
};

const FormatCase kFormats[] = {
    {"Jpeg", {[](const Bitmap& p, int q) { return EncodeJpeg(p, q, false, {}); }, true}},
    {"Webp", {[](const Bitmap& p, int q) { return EncodeWebp(p, q, {}, "a.webp"); }, true}},
    {"Avif", {[](const Bitmap& p, int q) { return EncodeAvif(p, q, {}, "a.avif"); }, true}},
    {"Png", {[](const Bitmap& p, int) { return EncodePng(p, {}, "a.png"); }, false}},
};

class FitFileSizeTest : public testing::TestWithParam<FormatCase> {
  protected:
    std::uint64_t Bytes(const Bitmap& picture, int quality) const {
        return GetParam().format.encode(picture, quality).size();
    }
    bool Lossy() const { return GetParam().format.lossy; }
};

// A limit the set quality meets takes it; one between two qualities' sizes takes the highest
// that fits, the next one up not fitting.
TEST_P(FitFileSizeTest, TakesTheHighestQualityThatFits) {
    const Bitmap& photo = Photo();
    const std::uint64_t atSet = Bytes(photo, 80);
    const FittedOutput roomy = FitFileSize(photo, GetParam().format, 80, atSet);
    EXPECT_EQ(roomy.quality, 80);
    EXPECT_EQ(roomy.size, (TargetSize{160, 107}));
    EXPECT_EQ(roomy.bytes.size(), atSet);
    if (!Lossy()) {
        return;
    }
    const std::uint64_t limit = (Bytes(photo, 50) + Bytes(photo, 51)) / 2;
    const FittedOutput fitted = FitFileSize(photo, GetParam().format, 80, limit);
    EXPECT_EQ(fitted.size, (TargetSize{160, 107}));
    EXPECT_LE(fitted.bytes.size(), limit);
    EXPECT_LT(fitted.quality, 80);
    EXPECT_GT(Bytes(photo, fitted.quality + 1), limit) << fitted.quality;
    EXPECT_TRUE(fitted.bytes == GetParam().format.encode(photo, fitted.quality));
}

// When even the lowest quality does not fit, the picture is made smaller until it does, and at
// its size the highest quality that fits is taken; the same on every run.
TEST_P(FitFileSizeTest, MakesThePictureSmallerWhenNoQualityFits) {
    const Bitmap& photo = Photo();
    const std::uint64_t limit = Bytes(photo, kLowestQuality) / 3;
    const FittedOutput fitted = FitFileSize(photo, GetParam().format, 80, limit);
    EXPECT_LT(fitted.size.width, 160);
    EXPECT_LT(fitted.size.height, 107);
    EXPECT_LE(fitted.bytes.size(), limit);
    // The aspect stays, as far as whole pixels keep it.
    EXPECT_NEAR(fitted.size.width * 107.0 / 160.0, fitted.size.height, 1.0);
    Bitmap smaller;
    smaller.Assign(photo);
    ResampleBitmap(fitted.size.width, fitted.size.height, KernelLanczos3, 0.0f, smaller);
    EXPECT_TRUE(fitted.bytes == GetParam().format.encode(smaller, fitted.quality));
    if (Lossy() && fitted.quality < 80) {
        EXPECT_GT(Bytes(smaller, fitted.quality + 1), limit) << fitted.quality;
    }
    const FittedOutput again = FitFileSize(photo, GetParam().format, 80, limit);
    EXPECT_EQ(again.size, fitted.size);
    EXPECT_TRUE(again.bytes == fitted.bytes);
}

// The last try is the picture resampled to 1 x 1 at the lowest quality: its bytes are reported.
TEST_P(FitFileSizeTest, ALimitNothingMeetsIsUnreachable) {
    Bitmap pixel;
    pixel.Assign(Photo());
    ResampleBitmap(1, 1, KernelLanczos3, 0.0f, pixel);
    const std::uint64_t smallest = Bytes(pixel, kLowestQuality);
    try {
        FitFileSize(Photo(), GetParam().format, 80, smallest - 1);
        ADD_FAILURE() << "no LimitUnreachable";
    } catch (const LimitUnreachable& unreachable) {
        EXPECT_EQ(unreachable.smallest, smallest);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FitFileSizeTest, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

struct StepCase {
    TargetSize size;
    std::uint64_t bytes, limit;
    TargetSize expected;
};

class SmallerSizeTest : public testing::TestWithParam<StepCase> {};

// Each step goes by the bytes' ratio, by a tenth at least, a pixel at least, down to 1 x 1.
TEST_P(SmallerSizeTest, ShrinksByTheBytesRatio) {
    const StepCase& c = GetParam();
    EXPECT_EQ(SmallerSize(c.size, c.bytes, c.limit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, SmallerSizeTest,
                         testing::Values(StepCase{{800, 600}, 400, 100, {400, 300}},
                                         StepCase{{800, 600}, 1000, 950, {720, 540}},
                                         StepCase{{1000, 667}, 90000, 10000, {333, 222}},
                                         StepCase{{3, 2}, 1000, 999, {2, 1}},
                                         StepCase{{1, 5}, 1000, 999, {1, 4}},
                                         StepCase{{1, 1}, 1000, 10, {1, 1}}));

struct BmpCase {
    TargetSize size;
    std::int64_t slack;  // the limit, against the bytes of a BMP file of size
    TargetSize expected;
};

class BmpSizeWithinTest : public testing::TestWithParam<BmpCase> {};

TEST_P(BmpSizeWithinTest, TakesTheBmpFilesKnownBytes) {
    const BmpCase& c = GetParam();
    const std::uint64_t limit = Bitmap::BmpFileBytes(c.size.width, c.size.height) + c.slack;
    const TargetSize size = BmpSizeWithin(c.size, limit);
    EXPECT_EQ(size, c.expected);
    EXPECT_LE(Bitmap::BmpFileBytes(size.width, size.height), limit);
}

// 800 x 600 takes 1,440,054 bytes; a byte less gives 720 x 540 (1,166,454). Half of it gives
// 566 x 424 first, 800 bytes too many, and then by the smallest step 509 x 382 (583,750).
INSTANTIATE_TEST_SUITE_P(Sizes, BmpSizeWithinTest,
                         testing::Values(BmpCase{{800, 600}, 0, {800, 600}},
                                         BmpCase{{800, 600}, -1, {720, 540}},
                                         BmpCase{{800, 600}, -720000, {509, 382}}));

TEST(BmpSizeWithinTest, NotEvenOnePixelFits) {
    EXPECT_EQ(Bitmap::BmpFileBytes(1, 1), 58u);
    try {
        BmpSizeWithin({40, 30}, 57);
        ADD_FAILURE() << "no LimitUnreachable";
    } catch (const LimitUnreachable& unreachable) {
        EXPECT_EQ(unreachable.smallest, 58u);
    }
}

// ---- Jobs under a limit --------------------------------------------------------------

class LimitedJobTest : public testing::Test {
  protected:
    LimitedJobTest() {
        rig.options.imageWidth = 160;
        rig.options.imageHeight = 0;
        rig.options.ratio = true;
        rig.options.jpgQuality = 85;
        path = dir / "photo.jpg";
        std::filesystem::copy_file(
            std::string(BRENVIK_TESTDATA_DIR) + "/exif-orientation-examples/Landscape_1.jpg", path);
    }

    JobOutcome Run() {
        return ResizeImageFile(path, rig.options.imageWidth, rig.options.imageHeight, rig.options,
                               rig.services, rig.abbruch);
    }

    TempFolder dir;
    std::string path;
    JobRig rig;
};

// A JPEG output is the highest quality whose file fits; the JPEG decoded straight into the
// resampler is not encoded as its rows come, and a file that fits keeps the planned name.
TEST_F(LimitedJobTest, WritesTheHighestQualityThatFits) {
    const test::Decoded source = test::DecodeWhole(path);
    const auto encode = [&](int quality) {
        return EncodeJpeg(Photo(), quality, source.progressive,
                          OutputMetadataFor(source.metadata, {160, 107}, rig.options));
    };
    const ByteBuffer at60 = encode(60);
    rig.options.maxFileSize = at60.size();
    ASSERT_EQ(Run(), JobOutcome::Written);
    const std::vector<std::uint8_t> written = test::ReadFileBytes(dir / "photo_160x107.jpg");
    EXPECT_TRUE(written == std::vector<std::uint8_t>(at60.data(), at60.data() + at60.size()));
    EXPECT_GT(encode(61).size(), at60.size());
    EXPECT_GT(encode(85).size(), at60.size());
}

// Made smaller, the output is named by its final size, in every format, BMP by its size alone.
TEST_F(LimitedJobTest, ASmallerPictureIsNamedByItsSize) {
    for (const OutputFormat format :
         {OutputFormat::Jpeg, OutputFormat::Bmp, OutputFormat::Png, OutputFormat::Webp}) {
        const TempFolder out;
        rig.options.sameAsSource = false;
        rig.options.targetFolder = true;
        rig.options.targetDir = out.Path();
        rig.options.outputJpg = format == OutputFormat::Jpeg;
        rig.options.outputBmp = format == OutputFormat::Bmp;
        rig.options.format.reset();
        if (format != OutputFormat::Jpeg && format != OutputFormat::Bmp) {
            rig.options.format = format;
        }
        rig.options.maxFileSize = 1500;
        ASSERT_EQ(Run(), JobOutcome::Written) << ExtensionFor(format);
        const std::vector<std::string> names = out.Names();
        ASSERT_EQ(names.size(), 1u);
        int width = 0;
        int height = 0;
        ASSERT_EQ(std::sscanf(names[0].c_str(), "photo_%dx%d.", &width, &height), 2) << names[0];
        EXPECT_LT(width, 160) << names[0];
        EXPECT_NE(names[0].find("." + ExtensionFor(format)), std::string::npos) << names[0];
        EXPECT_LE(std::filesystem::file_size(out / names[0]), 1500u) << names[0];
    }
}

TEST_F(LimitedJobTest, ALimitNothingMeetsFailsNamingTheFile) {
    rig.options.maxFileSize = 100;
    const std::string message = test::ErrorMessageOf([&] { Run(); });
    EXPECT_EQ(message.rfind("Cannot make \"photo.jpg\" fit in 100 bytes: even at 1x1 pixels and "
                            "the lowest quality its file takes ",
                            0),
              0u)
        << message;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"photo.jpg"});
}

}  // namespace
}  // namespace brenvik
