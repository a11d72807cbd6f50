// libjpeg's fatal errors reach the caller as "JPEG error #<code>", in the step where they
// arise; the codes users meet keep their libjpeg 6b numbers.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "support/ImagingTestTools.h"

namespace brenvik {
namespace {

using test::TempFolder;
using testing::ReadFileBytes;
using testing::TestDataPath;
using testing::WriteFileBytes;

using Bytes = std::vector<std::uint8_t>;

// A datastream of just the markers the header reader looks at: SOI, a frame header of the
// given type, precision, size and component count, a scan header naming the first
// component, and EOI. No tables: every error tested here arises before they are needed.
Bytes MinimalHeader(std::uint8_t frameMarker, int precision, int width, int height,
                    int components) {
    Bytes bytes = {0xFF, 0xD8};
    const int frameLength = 8 + 3 * components;
    bytes.insert(bytes.end(),
                 {0xFF, frameMarker, static_cast<std::uint8_t>(frameLength >> 8),
                  static_cast<std::uint8_t>(frameLength), static_cast<std::uint8_t>(precision),
                  static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                  static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                  static_cast<std::uint8_t>(components)});
    for (int c = 1; c <= components; ++c) {
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0x11, 0x00});
    }
    bytes.insert(bytes.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

Bytes WithSecondFrameHeader() {
    Bytes bytes = MinimalHeader(0xC0, 8, 16, 16, 3);
    const Bytes frame(bytes.begin() + 2, bytes.begin() + 2 + 2 + 17);
    bytes.insert(bytes.begin() + 2, frame.begin(), frame.end());
    return bytes;
}

enum class Step { Load, Decode };

struct ErrorCase {
    std::string name;
    Bytes bytes;  // the file's contents, or empty to use the named test-data file
    const char* file;
    Step step;
    int code;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
    return out << c.name;
}

std::vector<ErrorCase> ErrorCases() {
    std::vector<ErrorCase> cases = {
        {"empty_file", {}, "jpeg-decoder/crashtest/empty.jpg", Step::Decode, 42},
        {"png_named_jpg", {}, "bmpsuite/reference/pal8.png", Step::Load, 53},
        {"no_image", {0xFF, 0xD8, 0xFF, 0xD9}, nullptr, Step::Load, 51},
        {"zero_size", {}, "jpeg-decoder/crashtest/invalid-dimensions.jpg", Step::Load, 32},
        {"zero_width", MinimalHeader(0xC0, 8, 0, 16, 3), nullptr, Step::Load, 32},
        {"zero_components", MinimalHeader(0xC0, 8, 16, 16, 0), nullptr, Step::Load, 32},
        {"second_frame", WithSecondFrameHeader(), nullptr, Step::Load, 58},
        {"lossless", {}, "jpeg-decoder/lossless/jpeg_lossless_sel1.jpg", Step::Load, 60},
        {"precision_12", {}, "libjpeg-turbo/testimages-history/testorig12.jpg", Step::Load, 15},
        {"precision_16", MinimalHeader(0xC1, 16, 16, 16, 3), nullptr, Step::Load, 15},
        {"too_wide", {}, "jpeg-decoder/crashtest/max_size.jpg", Step::Load, 41},
        {"too_tall", MinimalHeader(0xC0, 8, 16, 65501, 3), nullptr, Step::Load, 41},
        {"components_11", MinimalHeader(0xC0, 8, 16, 16, 11), nullptr, Step::Load, 26},
        // Conditions outside the 6b table report this library's own code.
        {"missing_scan", {}, "jpeg-decoder/crashtest/missing-sos.jpg", Step::Load, JERR_SOF_NO_SOS},
        {"bad_huffman_table",
         {},
         "jpeg-decoder/crashtest/derive-huffman-codes-overflow.jpg",
         Step::Decode,
         JERR_BAD_HUFF_TABLE},
        {"components_2", MinimalHeader(0xC0, 8, 16, 16, 2), nullptr, Step::Decode,
         JERR_CONVERSION_NOTIMPL},
        {"components_5", MinimalHeader(0xC0, 8, 16, 16, 5), nullptr, Step::Decode,
         JERR_CONVERSION_NOTIMPL},
        {"components_10", MinimalHeader(0xC0, 8, 16, 16, 10), nullptr, Step::Decode,
         JERR_CONVERSION_NOTIMPL},
    };
    // Lossless, hierarchical and the reserved JPG frame types.
    for (std::uint8_t marker : {0xC3, 0xC5, 0xC6, 0xC7, 0xC8, 0xCB, 0xCD, 0xCE, 0xCF}) {
        cases.push_back({"frame_type_" + std::to_string(marker),
                         MinimalHeader(marker, 8, 16, 16, 3), nullptr, Step::Load, 60});
    }
    return cases;
}

class JpegErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JpegErrors, ReportCodeInTheirStep) {
    const ErrorCase& c = GetParam();
    TempFolder scratch;
    std::string path = scratch / "input.jpg";
    if (c.file != nullptr) {
        path = TestDataPath(c.file);
    } else {
        WriteFileBytes(path, c.bytes);
    }
    const std::string expected = "JPEG error #" + std::to_string(c.code);
    for (JpegPixelFormat depth : {JpegPixelFormat::jf24Bit, JpegPixelFormat::jf8Bit}) {
        TJPEGImage image;
        image.PixelFormat = depth;
        Bitmap picture;
        try {
            image.LoadFromFile(path);
            ASSERT_EQ(c.step, Step::Decode) << "loading succeeded";
            image.AssignTo(picture);
            FAIL() << "decoding succeeded";
        } catch (const EJPEG& error) {
            EXPECT_EQ(std::string(error.what()), expected);
            EXPECT_EQ(error.Code(), c.code);
        }
        EXPECT_TRUE(picture.Empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegErrors, ::testing::ValuesIn(ErrorCases()),
                         [](const auto& info) { return info.param.name; });

TEST(JpegErrors, EmptyFileLoadsWithoutSizeThenFailsToDecode) {
    TJPEGImage image;
    image.LoadFromFile(TestDataPath("jpeg-decoder/crashtest/empty.jpg"));
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_THROW(image.Picture(), EJPEG);
    // Nothing is cached after a failure: the next request fails the same way.
    EXPECT_THROW(image.Picture(), EJPEG);
}

TEST(JpegErrors, GiantPictureFailsBeforeAllocating) {
    // A header may claim 65500 x 65500 pixels in a few bytes; the decoder refuses before
    // libjpeg or the bitmap asks for the memory.
    TempFolder scratch;
    for (int components : {1, 3, 4}) {
        WriteFileBytes(scratch / "giant.jpg", MinimalHeader(0xC0, 8, 65500, 65500, components));
        TJPEGImage image;
        image.LoadFromFile(scratch / "giant.jpg");
        EXPECT_EQ(image.Width(), 65500);
        try {
            image.Picture();
            FAIL() << components;
        } catch (const OutOfResourcesError& error) {
            EXPECT_STREQ(error.what(), "Out of system resources");
        }
    }
}

// A progressive file whose last scan is repeated until it has `scans` scans.
Bytes WithRepeatedLastScan(int scans) {
    const Bytes original =
        ReadFileBytes(TestDataPath("libjpeg-turbo/testimages-history/testimgp.jpg"));
    std::size_t lastScan = 0;
    int count = 0;
    for (std::size_t at = 0; at + 1 < original.size(); ++at) {
        if (original[at] == 0xFF && original[at + 1] == 0xDA) {
            lastScan = at;
            ++count;
        }
    }
    const Bytes scan(original.begin() + static_cast<std::ptrdiff_t>(lastScan), original.end() - 2);
    Bytes bytes(original.begin(), original.end() - 2);
    for (; count < scans; ++count) {
        bytes.insert(bytes.end(), scan.begin(), scan.end());
    }
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

TEST(JpegErrors, EndlessScansAreRefused) {
    TempFolder scratch;
    const std::string path = scratch / "scans.jpg";
    WriteFileBytes(path, WithRepeatedLastScan(200));  // repeated refinement: warnings only
    TJPEGImage image;
    image.LoadFromFile(path);
    EXPECT_EQ(image.Picture().Width(), 227);

    WriteFileBytes(path, WithRepeatedLastScan(1001));
    image.LoadFromFile(path);
    try {
        image.Picture();
        FAIL();
    } catch (const EJPEG& error) {
        EXPECT_EQ(error.Code(), JERR_BAD_PROGRESSION);
    }
}

TEST(JpegErrors, MissingFileReportsPathAndReason) {
    TempFolder scratch;
    const std::string path = scratch / "missing.jpg";
    TJPEGImage image;
    try {
        image.LoadFromFile(path);
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + path + "\". No such file or directory");
    }
}

TEST(JpegErrors, UncreatableFileReportsPath) {
    TempFolder scratch;
    const std::string path = scratch / "no-such-folder/out.jpg";
    TJPEGImage image;
    Bitmap picture;
    picture.SetSize(4, 4);
    image.Assign(picture);
    try {
        image.SaveToFile(path);
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + path + "\". ", 0), 0u)
            << error.what();
    }
}

// Every JPEG among the shared test files either decodes or fails with one of our errors;
// none may crash or hang (these tests also run under AddressSanitizer).
TEST(JpegErrors, EveryTestFileDecodesOrFailsCleanly) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestDataPath(""))) {
        const std::string path = entry.path().string();
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".jpg" && extension != ".jpeg")) {
            continue;
        }
        ++files;
        for (JpegPixelFormat depth : {JpegPixelFormat::jf24Bit, JpegPixelFormat::jf8Bit}) {
            TJPEGImage image;
            image.PixelFormat = depth;
            try {
                image.LoadFromFile(path);
                const Bitmap& picture = image.Picture();
                EXPECT_EQ(picture.Width(), image.Width()) << path;
                EXPECT_EQ(picture.Height(), image.Height()) << path;
            } catch (const Error&) {
            }
        }
    }
    EXPECT_GT(files, 0) << "no test data found";
}

}  // namespace
}  // namespace brenvik
