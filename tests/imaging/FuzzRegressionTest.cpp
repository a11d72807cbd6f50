// Every input kept in fixtures/regressions - files the fuzz targets stumbled on, and files
// whose headers claim pictures far beyond what the readers allocate - goes through the
// same steps as in the fuzz targets: it loads and converts, or fails with brenvik::Error;
// EXIF blocks (.exif) go through fuzz_exif's checks.
// The claimed giant pictures fail at once, with the reader's own text and without taking
// memory first.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "imaging/Exif.h"
#include "imaging/JpegImage.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"
#include "imaging/TiffReader.h"
#include "support/Files.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

const fs::path kRegressions = fs::path(BRENVIK_FIXTURE_DIR) / "regressions";

// What the fuzz targets do with an input, chosen by the file's extension.
void ReadLikeTheFuzzTargets(const fs::path& path) {
    const std::string extension = path.extension().string();
    if (extension == ".bmp") {
        Bitmap bitmap;
        bitmap.LoadBmpFile(path.string());
        bitmap.SetPixelFormat(PixelFormat::Rgb24);
    } else if (extension == ".tif") {
        Bitmap bitmap = LoadTiffAsBitmap(path.string());
        bitmap.SetPixelFormat(PixelFormat::Rgb24);
    } else if (extension == ".jpg") {
        for (const JpegPixelFormat depth : {JpegPixelFormat::jf24Bit, JpegPixelFormat::jf8Bit}) {
            TJPEGImage source;
            source.PixelFormat = depth;
            source.LoadFromFile(path.string());
            Bitmap picture;
            source.AssignTo(picture);
            TJPEGImage output;
            output.ProgressiveEncoding = source.ProgressiveEncoding;
            output.Assign(picture);
            output.CompressedData();
        }
    } else if (extension == ".png" || extension == ".webp" || extension == ".heic" ||
               extension == ".avif") {
        const std::unique_ptr<PictureReader> reader = extension == ".png"    ? OpenPng(path)
                                                      : extension == ".webp" ? OpenWebp(path)
                                                                             : OpenHeif(path);
        ExifForOutput(reader->Metadata().exif, reader->Width(), reader->Height(), true);
        OrientedRowSink sink(reader->Width(), reader->Height(), reader->Metadata().orientation);
        reader->DecodeRows([&](std::size_t) { return sink.NextRow(); }, [&] { sink.RowDone(); });
        sink.TakeUpright();
    } else if (extension == ".exif") {
        // As fuzz_exif: a byte choosing the output, then the EXIF. What ExifForOutput makes
        // reads back as EXIF, with an applied orientation of 1.
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path.string());
        ASSERT_FALSE(bytes.empty());
        const std::vector<std::uint8_t> exif(bytes.begin() + 1, bytes.end());
        const bool applied = (bytes[0] & 1) != 0;
        const std::int32_t width = 1 + (bytes[0] & 0x0F) * 4099;
        const std::int32_t height = 1 + (bytes[0] >> 4) * 70001;
        const int orientation = ExifOrientation(exif);
        EXPECT_TRUE(orientation >= 1 && orientation <= 8);
        const std::vector<std::uint8_t> output = ExifForOutput(exif, width, height, applied);
        if (!output.empty()) {
            const std::vector<std::uint8_t> again = ExifForOutput(output, width, height, false);
            EXPECT_FALSE(again.empty());
            if (applied) {
                EXPECT_EQ(ExifOrientation(again), 1);
            }
        }
    } else {
        FAIL() << "no reader for " << path
               << ": name kept inputs .bmp, .jpg, .tif, .png, .webp, .heic, .avif or .exif";
    }
}

std::vector<std::string> KeptInputs() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kRegressions)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Largest growth of this process's peak memory while something ran, in bytes.
class PeakMemory {
  public:
    PeakMemory() : before_(Peak()) {}
    long Growth() const { return Peak() - before_; }

  private:
    static long Peak() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss * 1024L;
    }
    long before_;
};

class FuzzRegressionTest : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() { SilenceTiffMessages(); }
};

TEST_P(FuzzRegressionTest, LoadsOrFailsWithTheProgramsError) {
    try {
        ReadLikeTheFuzzTargets(kRegressions / GetParam());
    } catch (const Error&) {
        // A refusal in the program's words is an expected outcome.
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeptInputs, FuzzRegressionTest, testing::ValuesIn(KeptInputs()), [](const auto& info) {
        std::string name = info.param;
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// Headers claiming pictures beyond the memory ceiling (or, for libjpeg's whole-picture
// buffers, beyond the same cap) in files of a few hundred bytes.
struct GiantCase {
    const char* file;
    const char* message;
};

void PrintTo(const GiantCase& giant, std::ostream* stream) {
    *stream << giant.file;
}

class GiantPictureTest : public testing::TestWithParam<GiantCase> {};

TEST_P(GiantPictureTest, FailsAtOnceWithTheReadersText) {
    constexpr long kAllowedGrowth = 64L << 20;
    const PeakMemory peak;
    const fs::path path = kRegressions / GetParam().file;
    // The picture readers' texts name the file: "<path>" stands for it.
    std::string message = GetParam().message;
    if (const std::size_t at = message.find("<path>"); at != std::string::npos) {
        message.replace(at, 6, path.string());
    }
    try {
        ReadLikeTheFuzzTargets(path);
        FAIL() << "a giant picture was accepted";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), message);
    }
    EXPECT_LT(peak.Growth(), kAllowedGrowth);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, GiantPictureTest,
    testing::Values(
        // 100000 x 100000 at 24 bits: 30 GB.
        GiantCase{"bmp-absurd-size.bmp", "System Error.  Code: 12.\nCannot allocate memory"},
        // 100000 x 100000 RGB: 40 GB as an Rgb32 bitmap.
        GiantCase{"tiff-absurd-size.tif", "Unable to create TBitmap buffer"},
        // 65000 x 65000 baseline: 12.7 GB of pixels.
        GiantCase{"jpeg-absurd-size.jpg", "Out of system resources"},
        // 32000 x 32000 grey progressive: a 1 GB picture, but 2 GB of coefficients.
        GiantCase{"jpeg-progressive-grey-32000.jpg", "JPEG error #54"},
        // 100000 x 100000 RGB in 57 bytes: 30 GB as an Rgb24 bitmap.
        GiantCase{"png-absurd-size.png",
                  "Cannot read PNG file \"<path>\". The picture is too large"}),
    [](const auto& info) {
        std::string name = fs::path(info.param.file).stem().string();
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Strips whose decoded size no drawable image could have: 2000 x 2000 with 1000 16-bit
// samples per pixel in one strip (8 GB), and the fuzzer's 1280 x 900 with 65535 samples
// in strips of 40 rows (3.4 GB each). They are not decoded and the picture stays white.
class GiantStripTest : public testing::TestWithParam<const char*> {};

TEST_P(GiantStripTest, IsNotDecodedAndTakesNoMemoryBeyondThePicture) {
    SilenceTiffMessages();
    const PeakMemory peak;
    const Bitmap bitmap = LoadTiffAsBitmap((kRegressions / GetParam()).string());
    ASSERT_FALSE(bitmap.Empty());
    EXPECT_EQ(bitmap.RowPointer(bitmap.Height() / 2)[0], 0xFF);
    EXPECT_LT(peak.Growth(), static_cast<long>(bitmap.PixelBlockSize()) + (64L << 20));
}

INSTANTIATE_TEST_SUITE_P(Files, GiantStripTest,
                         testing::Values("tiff-giant-strip.tif",
                                         "tiff-fuzz-oom-65535-samples.tif"));

}  // namespace
}  // namespace brenvik
