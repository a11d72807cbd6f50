// Row-by-row decoding and taking a picture over, against the whole-picture routes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/JpegImage.h"

namespace brenvik {
namespace {

// Checks that two shortcuts of TJPEGImage give the results of the ordinary routes: DecodeRgb24Rows
// against Picture, and Assign from a moved bitmap against Assign from a copy. Row decoding is run
// on a freshly loaded object, apart from the one that decodes the whole picture. Where it does not
// apply, it must return false without delivering a row; where decoding fails, ErrorCode reduces
// either route's EJPEG to a number that can be compared.
std::string TestData(const std::string& name) {
    return std::string(BRENVIK_TESTDATA_DIR) + "/" + name;
}

class DecodeRgb24RowsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DecodeRgb24RowsTest, RowsEqualThoseOfTheDecodedPicture) {
    TJPEGImage whole;
    whole.LoadFromFile(TestData(GetParam()));
    const Bitmap& picture = whole.Picture();
    // The comparison below counts three bytes a pixel, so any other format ends the test here.
    ASSERT_EQ(picture.Format(), PixelFormat::Rgb24);

    TJPEGImage rows;
    rows.LoadFromFile(TestData(GetParam()));
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(picture.Width());
    std::int32_t k = 0;
    const bool decoded = rows.DecodeRgb24Rows(
        [&](const std::uint8_t* row) {
            // Inside the lambda this leaves only the current call, not the decoding; it keeps
            // RowPointer from being asked for a row past the last one.
            ASSERT_LT(k, picture.Height());
            EXPECT_EQ(std::memcmp(row, picture.RowPointer(k), rowBytes), 0) << "row " << k;
            ++k;
        },
        rowBytes + 16);
    EXPECT_TRUE(decoded);
    // Catches a decoding that stops early, which the comparisons of delivered rows alone would
    // miss.
    EXPECT_EQ(k, picture.Height());
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeRgb24RowsTest,
                         ::testing::Values("jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg",
                                           "jpeg-decoder/reftest/partial_progressive.jpg",
                                           "jpeg-decoder/reftest/mjpeg.jpg",
                                           "pillow/jpeg/truncated_jpeg.jpg"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the paths cannot serve; the cases become File0 to File3.
                             return "File" + std::to_string(info.index);
                         });

TEST(DecodeRgb24RowsTest, OtherFormatsAreLeftToTheWholeDecoding) {
    for (const char* file : {"jpeg-decoder/reftest-mozilla/jpg-gray.jpg",
                             "jpeg-decoder/reftest-mozilla/jpg-cmyk-1.jpg"}) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(TestData(file));
        // FAIL in the callback also catches a row delivered before the refusal.
        EXPECT_FALSE(jpeg.DecodeRgb24Rows([](const std::uint8_t*) { FAIL(); }, 0)) << file;
    }
    TJPEGImage eightBit;
    eightBit.PixelFormat = JpegPixelFormat::jf8Bit;
    eightBit.LoadFromFile(TestData("jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg"));
    EXPECT_FALSE(eightBit.DecodeRgb24Rows([](const std::uint8_t*) { FAIL(); }, 0));
    TJPEGImage empty;
    EXPECT_FALSE(empty.DecodeRgb24Rows([](const std::uint8_t*) { FAIL(); }, 0));
}

// The code of the error the file ends with, decoded whole or row by row.
int ErrorCode(const std::string& file, bool byRows) {
    try {
        TJPEGImage jpeg;
        // Loading is inside the try as well, so an error already found in the headers yields its
        // code on both routes.
        jpeg.LoadFromFile(TestData(file));
        if (byRows) {
            jpeg.DecodeRgb24Rows([](const std::uint8_t*) {}, 0);
        } else {
            jpeg.Picture();
        }
    } catch (const EJPEG& error) {
        return error.Code();
    }
    return 0;
}

TEST(DecodeRgb24RowsTest, FailsLikeTheWholeDecoding) {
    for (const char* file :
         {"jpeg-decoder/crashtest/derive-huffman-codes-overflow.jpg",
          "jpeg-decoder/crashtest/missing-sos.jpg", "jpeg-decoder/crashtest/max_size.jpg"}) {
        EXPECT_EQ(ErrorCode(file, true), ErrorCode(file, false)) << file;
        // Equal codes are not enough: two successful decodings would also match, as 0 and 0.
        EXPECT_NE(ErrorCode(file, true), 0) << file;
    }
}

TEST(JpegAssignTest, TakingThePictureOverEncodesTheSameBytesAsACopy) {
    TJPEGImage source;
    source.LoadFromFile(TestData("jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg"));
    Bitmap picture;
    picture.Assign(source.Picture());

    TJPEGImage copied;
    // The copy has to come first, because the move below empties the bitmap.
    copied.Assign(picture);
    TJPEGImage taken;
    taken.Assign(std::move(picture));
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(taken.Width(), 33);
    EXPECT_EQ(taken.Height(), 33);
    // Both objects keep the same default settings, so equal pixels must encode to equal bytes.
    EXPECT_EQ(taken.CompressedData(), copied.CompressedData());
}

}  // namespace
}  // namespace brenvik
