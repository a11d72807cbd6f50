// Every input kept in fixtures/regressions - files the fuzz targets stumbled on, and files
// whose headers claim pictures far beyond what the readers allocate - goes through the
// same steps as in the fuzz target that reads it, chosen by the end of its name:
//
//   .bmp .jpg .tif  the whole-file readers (fuzz_bmp, fuzz_jpeg, fuzz_tiff): the file loads
//                   and converts, or fails with brenvik::Error
//   .rows.bmp       the bitmap band reader (fuzz_bmp_rows) and
//   .strips.tif     the TIFF strip reader (fuzz_tiff_strips): every row is read, then two
//                   overlapping shares of them, each byte a row promises readable read
//   .lzw            the LZW strip decoder (fuzz_tiff_lzw, whose header comment gives the
//                   layout): decoded into a block of exactly the size asked for and the
//                   slack the decoder may write, the predictor undone where it decodes
//
//   .png .webp      the picture readers (fuzz_png, fuzz_webp, fuzz_heif): opened, the EXIF
//   .heic .avif     made ready for an output, the rows turned upright; or brenvik::Error
//   .exif           the EXIF editing (fuzz_exif): a byte choosing the output, then the EXIF;
//                   what ExifForOutput makes reads back as EXIF
//
// fuzz_jpeg_rows decodes through the resampler and the pipeline's encoding sink, which this
// program does not link; its inputs would be kept with the pipeline's tests.
//
// The claimed giant pictures fail at once, with the reader's own text and without taking
// memory first.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "imaging/BmpRows.h"
#include "imaging/Exif.h"
#include "imaging/JpegImage.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"
#include "imaging/TiffLzw.h"
#include "imaging/TiffReader.h"
#include "support/Files.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

const fs::path kRegressions = fs::path(BRENVIK_FIXTURE_DIR) / "regressions";

// Where the rows' bytes end up, so that reading them is not optimised away.
volatile std::uint8_t rowSink = 0;

// A band reader's rows as fuzz_bmp_rows and fuzz_tiff_strips read them: all rows, then the
// two shares of two threads, overlapping by the filter's reach, the second through a
// reader of its own.
template <typename Reader>
void ReadRowsLikeAResize(const fs::path& path) {
    const std::unique_ptr<Reader> first = Reader::Open(path.string());
    if (!first) {
        return;
    }
    const std::size_t readable = 3 * static_cast<std::size_t>(first->Width()) + Reader::kRowSlack;
    const std::function<void(const std::uint8_t*)> read = [&](const std::uint8_t* row) {
        std::uint8_t folded = 0;
        for (std::size_t i = 0; i < readable; ++i) {
            folded ^= row[i];
        }
        rowSink = folded;
    };
    const std::int32_t height = first->Height();
    if (!first->ReadRows(0, height, read)) {
        return;
    }
    constexpr std::int32_t kReach = 3;
    first->ReadRows(0, height / 2 + kReach, read);
    if (const std::unique_ptr<Reader> second = Reader::Open(path.string())) {
        second->ReadRows(height / 2 - kReach, height, read);
    }
}

// An LZW stream behind fuzz_tiff_lzw's header, decoded as that target decodes it (the
// target's comparison with libtiff left out).
void DecodeLikeTheLzwTarget(const fs::path& path) {
    const std::vector<std::uint8_t> input = test::ReadFileBytes(path.string());
    constexpr std::size_t kHeaderBytes = 6;
    ASSERT_GE(input.size(), kHeaderBytes) << path << " has no header";
    const std::size_t outSize =
        (input[0] | input[1] << 8 | input[2] << 16) % ((std::size_t{1} << 20) + 1);
    const std::size_t samples = input[3];
    const std::size_t width = input[4] | input[5] << 8;
    // A block of its own, so that AddressSanitizer sees a write past the slack.
    const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[outSize + kLzwSlack]);
    if (DecodeTiffLzw(input.data() + kHeaderBytes, input.size() - kHeaderBytes, out.get(),
                      outSize) &&
        width * samples > 0) {
        UndoHorizontalDifferencing8(out.get(), outSize / (width * samples), width, samples);
    }
}

// What the fuzz targets do with an input, chosen by the end of the file's name.
void ReadLikeTheFuzzTargets(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto endsWith = [&](std::string_view suffix) { return name.ends_with(suffix); };
    if (endsWith(".rows.bmp")) {
        ReadRowsLikeAResize<Bmp24Rows>(path);
    } else if (endsWith(".strips.tif")) {
        ReadRowsLikeAResize<TiffRgbStrips>(path);
    } else if (endsWith(".lzw")) {
        DecodeLikeTheLzwTarget(path);
    } else if (endsWith(".bmp")) {
        Bitmap bitmap;
        bitmap.LoadBmpFile(path.string());
        bitmap.SetPixelFormat(PixelFormat::Rgb24);
    } else if (endsWith(".tif")) {
        Bitmap bitmap = LoadTiffAsBitmap(path.string());
        bitmap.SetPixelFormat(PixelFormat::Rgb24);
    } else if (endsWith(".jpg")) {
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
    } else if (endsWith(".png") || endsWith(".webp") || endsWith(".heic") || endsWith(".avif")) {
        const std::unique_ptr<PictureReader> reader = endsWith(".png")    ? OpenPng(path)
                                                      : endsWith(".webp") ? OpenWebp(path)
                                                                          : OpenHeif(path);
        ExifForOutput(reader->Metadata().exif, reader->Width(), reader->Height(), true);
        Oriented(DecodeToBitmap(*reader), reader->Metadata().orientation);
    } else if (endsWith(".exif")) {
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
               << ": name kept inputs .bmp, .jpg, .tif, .rows.bmp, .strips.tif, .lzw, .png, .webp, "
                  ".heic, .avif or .exif";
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
