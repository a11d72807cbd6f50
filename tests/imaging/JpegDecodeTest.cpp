// Decoded pictures are compared byte for byte with libjpeg's own djpeg run with the same
// decoding parameters (float DCT; block smoothing and fancy upsampling are djpeg's defaults;
// "-colors 236" selects the same quantizers: one-pass for grey, two-pass for colour).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/Bitmap.h"
#include "imaging/JpegFloatDct.h"
#include "imaging/JpegImage.h"
#include "support/ImagingTestTools.h"

namespace brenvik {
namespace {

using test::TempFolder;
using testing::AsRgb;
using testing::Pnm;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::ReadPnm;
using testing::RunTool;
using testing::TestDataPath;
using testing::WriteFileBytes;

// The depth is set before LoadFromFile, so a test can ask for 8-bit or 24-bit output of the same
// file. The image object is gone once the function returns, so callers work only with the picture
// that AssignTo filled.
Bitmap DecodeFile(const std::string& path, JpegPixelFormat depth = JpegPixelFormat::jf24Bit) {
    TJPEGImage image;
    image.PixelFormat = depth;
    image.LoadFromFile(path);
    Bitmap picture;
    image.AssignTo(picture);
    return picture;
}

// Runs djpeg with the float DCT plus the caller's options and loads the result. The output name is
// fixed, so a second call with the same scratch folder replaces the first picture on disk; the
// returned Pnm holds the data the caller compares.
Pnm Djpeg(const std::string& path, const std::string& options, const TempFolder& scratch) {
    const std::string output = scratch / "djpeg.pnm";
    // Exit status 2 means djpeg warned (damaged data) but wrote its picture.
    const int status = testing::ToolStatus("djpeg -dct float " + options + " -outfile " +
                                           Quoted(output) + " " + Quoted(path) + " 2>/dev/null");
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the code still goes on to ReadPnm.
    EXPECT_TRUE(status == 0 || status == 2) << "djpeg failed on " << path;
    return ReadPnm(output);
}

// Reads three channels at each position, so both pictures must be RGB; callers put AsRgb around
// anything that may be grey or indexed. An ASSERT here leaves only this function at the first
// difference, and the calling test runs on.
void ExpectSamePixels(const Pnm& actual, const Pnm& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(actual.Pixel(x, y)[c], expected.Pixel(x, y)[c])
                    << "x " << x << " y " << y << " channel " << c;
            }
        }
    }
}

// The expected format is listed separately because it does not follow from the depth alone: grey
// files are expected as Indexed8 at jf24Bit too.
struct DecodeCase {
    const char* file;  // below the shared test data folder
    JpegPixelFormat depth;
    PixelFormat format;
};

// GoogleTest finds this operator when it prints a parameter, so a failing case shows its file and
// depth instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const DecodeCase& c) {
    return out << c.file << (c.depth == JpegPixelFormat::jf8Bit ? " jf8Bit" : " jf24Bit");
}

class JpegDecodeMatchesDjpeg : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(JpegDecodeMatchesDjpeg, PixelForPixel) {
    const DecodeCase& c = GetParam();
    TempFolder scratch;
    const Bitmap picture = DecodeFile(TestDataPath(c.file), c.depth);
    EXPECT_EQ(picture.Format(), c.format);
    // The expected format, not the requested depth, decides how djpeg is run. A grey file at
    // jf24Bit is therefore also compared with a 236-colour djpeg picture.
    const bool quantized = c.format == PixelFormat::Indexed8;
    if (quantized) {
        // An upper bound only, since the two-pass quantizer may choose fewer colours than it is
        // allowed.
        EXPECT_LE(picture.ColorTable().size(), 236u);
    }
    // With -ppm, djpeg still writes a one-channel file for grey output, so its picture goes
    // through AsRgb as well before the comparison.
    const Pnm expected =
        AsRgb(Djpeg(TestDataPath(c.file), quantized ? "-colors 236 -ppm" : "-ppm", scratch));
    ExpectSamePixels(AsRgb(picture), expected);
}

constexpr auto jf24 = JpegPixelFormat::jf24Bit;
constexpr auto jf8 = JpegPixelFormat::jf8Bit;

INSTANTIATE_TEST_SUITE_P(
    Files, JpegDecodeMatchesDjpeg,
    ::testing::Values(
        // baseline 4:2:0, progressive, arithmetic-coded
        DecodeCase{"libjpeg-turbo/testimages/testorig.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"libjpeg-turbo/testimages-history/testimgp.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"libjpeg-turbo/testimages/testimgari.jpg", jf24, PixelFormat::Rgb24},
        // odd sizes, sampling factors and scan layouts
        DecodeCase{"jpeg-decoder/reftest-mozilla/jpg-size-1x1.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"zune-image/test-images-jpeg/sampling_factors.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"jpeg-decoder/reftest/non-interleaved-mcu.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"jpeg-decoder/reftest/16bit-qtables.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"pillow/jpeg/icc-after-SOF.jpg", jf24, PixelFormat::Indexed8},
        // damaged data: warnings only, the picture keeps what libjpeg produced
        DecodeCase{"pillow/jpeg/truncated_jpeg.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"pillow/jpeg/junk_jpeg_header.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"jpeg-decoder/reftest/partial_progressive.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"jpeg-decoder/reftest/progressive-missing-dc.jpg", jf24, PixelFormat::Indexed8},
        DecodeCase{"jpeg-decoder/reftest/mjpeg.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"jpeg-decoder/crashtest/subtract-with-overflow.jpg", jf24, PixelFormat::Rgb24},
        DecodeCase{"jpeg-decoder/crashtest/multiple-0xff-before-eoi.jpg", jf24, PixelFormat::Rgb24},
        // grey: 236 levels by the one-pass quantizer, at either depth
        DecodeCase{"pillow/jpeg/hopper_gray.jpg", jf24, PixelFormat::Indexed8},
        DecodeCase{"jpeg-decoder/reftest-mozilla/jpg-gray.jpg", jf24, PixelFormat::Indexed8},
        DecodeCase{"zune-image/test-images-jpeg/down_sampled_grayscale_prog.jpg", jf24,
                   PixelFormat::Indexed8},
        DecodeCase{"pillow/jpeg/hopper_gray.jpg", jf8, PixelFormat::Indexed8},
        // 8-bit screens: colour through the two-pass quantizer
        DecodeCase{"libjpeg-turbo/testimages/testorig.jpg", jf8, PixelFormat::Indexed8},
        DecodeCase{"libjpeg-turbo/testimages-history/testimgp.jpg", jf8, PixelFormat::Indexed8}));

TEST(JpegDecode, GreyColourTableHas236EvenlySpacedLevels) {
    const Bitmap picture = DecodeFile(TestDataPath("pillow/jpeg/hopper_gray.jpg"));
    const auto& table = picture.ColorTable();
    // Must stop the test on failure, because front() and back() below need a table that is not
    // empty.
    ASSERT_EQ(table.size(), 236u);
    EXPECT_EQ(table.front(), (ColorEntry{0, 0, 0, 0}));
    EXPECT_EQ(table.back(), (ColorEntry{255, 255, 255, 0}));
    for (unsigned i = 0; i < table.size(); ++i) {
        // Integer form of i * 255 / 235 rounded to nearest; 117 is half of 235, rounded down.
        // Index 0 gives 117 / 235 = 0, index 117 gives 29952 / 235 = 127, index 118 gives 30207 /
        // 235 = 128, and index 235 gives 60042 / 235 = 255.
        const auto level = static_cast<std::uint8_t>((i * 255 + 117) / 235);
        EXPECT_EQ(table[i], (ColorEntry{level, level, level, 0})) << i;
    }
}

TEST(JpegDecode, GreyBetweenLevelsIsDithered) {
    // A flat grey of 128 lies between two of the 236 levels; Floyd-Steinberg mixes both.
    TempFolder scratch;
    // One channel of 16 x 16 = 256 samples. JPEG subtracts 128 from each sample before the DCT, so
    // this value turns into all-zero coefficients and comes through the encoder unchanged.
    Pnm flat{16, 16, 1, std::vector<std::uint8_t>(256, 128)};
    testing::WritePpm(scratch / "flat.pgm", flat);
    ASSERT_TRUE(RunTool("cjpeg -quality 100 -grayscale -outfile " + Quoted(scratch / "flat.jpg") +
                        " " + Quoted(scratch / "flat.pgm")));
    const Bitmap picture = DecodeFile(scratch / "flat.jpg");
    ASSERT_EQ(picture.Format(), PixelFormat::Indexed8);
    std::vector<bool> used(256);
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            // Goes from pixel to table index to grey level, so the flags are numbered by level and
            // not by table index. Red stands for all three channels, which are equal in a grey
            // table.
            used[picture.ColorTable()[picture.RowPointer(y)[x]].red] = true;
        }
    }
    // Levels 127 and 128 are table entries 117 and 118. Without dithering, equal samples would all
    // map to one entry and only one of the two flags could be set.
    EXPECT_TRUE(used[127] && used[128]);
}

TEST(JpegDecode, RgbCodedFileDecodesWithRedInByteTwo) {
    // cjpeg -rgb writes the RGB colour space with Adobe transform 0.
    TempFolder scratch;
    // The samples start empty and the loop appends 256 RGB triples, one for each of the 16 x 16
    // pixels.
    Pnm red{16, 16, 3, {}};
    for (int i = 0; i < 256; ++i) {
        red.samples.insert(red.samples.end(), {255, 0, 0});
    }
    testing::WritePpm(scratch / "red.ppm", red);
    // The empty option lets cjpeg use its default YCbCr coding. Both codings must end in the same
    // byte order, so the same checks serve both rounds.
    for (const char* options : {"-rgb", ""}) {
        const std::string jpeg = scratch / "red.jpg";
        ASSERT_TRUE(RunTool(std::string("cjpeg -quality 100 ") + options + " -outfile " +
                            Quoted(jpeg) + " " + Quoted(scratch / "red.ppm")));
        const Bitmap picture = DecodeFile(jpeg);
        ASSERT_EQ(picture.Format(), PixelFormat::Rgb24);
        // Row 5, column 7, at three bytes per pixel. The picture is flat, so any position would
        // do.
        const std::uint8_t* pixel = picture.RowPointer(5) + 3 * 7;
        EXPECT_LE(pixel[0], 1) << options;
        EXPECT_LE(pixel[1], 1) << options;
        // The one-step tolerance is for the YCbCr round: pure red becomes Y 76, Cb 85, Cr 255, and
        // converting back gives 76 + 1.402 * 127 = 254 for red.
        EXPECT_GE(pixel[2], 254) << options;
    }
}

TEST(JpegDecode, RgbCodedPhotoMatchesDjpeg) {
    TempFolder scratch;
    const std::string ppm = scratch / "photo.ppm";
    const std::string jpeg = scratch / "photo-rgb.jpg";
    // This step only produces source pixels for cjpeg, so its DCT method does not matter. The
    // comparison below decodes the re-encoded file on both sides.
    ASSERT_TRUE(RunTool("djpeg -outfile " + Quoted(ppm) + " " +
                        Quoted(TestDataPath("libjpeg-turbo/testimages/testorig.jpg"))));
    ASSERT_TRUE(RunTool("cjpeg -rgb -quality 90 -outfile " + Quoted(jpeg) + " " + Quoted(ppm)));
    const Bitmap picture = DecodeFile(jpeg);
    ASSERT_EQ(picture.Format(), PixelFormat::Rgb24);
    // No AsRgb is needed for djpeg's picture here: the file is coloured, so -ppm already gives
    // three channels.
    ExpectSamePixels(AsRgb(picture), Djpeg(jpeg, "-ppm", scratch));
}

TEST(JpegDecode, TruncatedScanDecodesAtFullSizeLikeDjpeg) {
    TempFolder scratch;
    auto bytes = ReadFileBytes(TestDataPath("libjpeg-turbo/testimages-history/testimgp.jpg"));
    // Cuts at half the file, 4000 bytes before its end, and after 5096 bytes. The file must be
    // longer than 5096 bytes, or the iterator range below would run past the end.
    for (std::size_t keep : {bytes.size() / 2, bytes.size() - 4000, std::size_t{4096 + 1000}}) {
        const std::string cut = scratch / "cut.jpg";
        WriteFileBytes(cut, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)});
        const Bitmap picture = DecodeFile(cut);
        // The size comes from the frame header, which lies before every cut, so losing scan data
        // must not shrink the picture.
        EXPECT_EQ(picture.Width(), 227);
        EXPECT_EQ(picture.Height(), 149);
        ExpectSamePixels(AsRgb(picture), Djpeg(cut, "-ppm", scratch));
    }
}

// --- Four components -------------------------------------------------------------------

// Raw C, M, Y, K rows as libjpeg delivers them with the same decoding parameters.
std::vector<std::uint8_t> DecodeCmykReference(const std::vector<std::uint8_t>& bytes, int& width,
                                              int& height) {
    // Drives libjpeg directly and returns tightly packed rows, top row first, four bytes per
    // pixel. The standard error manager ends the process on a fatal error, so the input must be a
    // file that libjpeg can decode.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    // These settings belong between reading the header and starting: jpeg_read_header fills in
    // default decoding parameters and would overwrite earlier values, and the start call fixes
    // them for the decode.
    info.dct_method = JDCT_FLOAT;
    info.out_color_space = JCS_CMYK;
    // The float DCT as the program computes it on every machine (libjpeg's own C routines,
    // which arm64 runs, round otherwise).
    jpeg::FloatDctState dct;
    jpeg::StartDecompressWithFloatDct(info, dct);
    // The output size is read only after decompression has started, when libjpeg has settled it.
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * height * 4);
    // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and selects
    // the next destination row. All rows must be read before jpeg_finish_decompress, which
    // otherwise raises an error.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = samples.data() + static_cast<std::size_t>(info.output_scanline) * width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return samples;
}

// A flat picture of one C, M, Y, K value, stored as CMYK or YCCK at quality 100.
std::vector<std::uint8_t> EncodeFlatCmyk(const std::uint8_t (&cmyk)[4], J_COLOR_SPACE stored) {
    constexpr int kSide = 16;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // jpeg_set_defaults depends on in_color_space and picks a stored colour space of its own, so
    // jpeg_set_colorspace has to follow it. YCCK also subsamples the chroma components, which
    // costs nothing in a flat picture.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row;
    for (int x = 0; x < kSide; ++x) {
        row.insert(row.end(), std::begin(cmyk), std::end(cmyk));
    }
    // The same row buffer is written 16 times; next_scanline is advanced by libjpeg.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. libjpeg allocated the memory with
    // malloc and leaves it to the caller, so it is copied first and then freed.
    std::vector<std::uint8_t> result(buffer, buffer + size);
    std::free(buffer);
    return result;
}

class JpegDecodeCmyk : public ::testing::TestWithParam<const char*> {};

// Checks every pixel against the raw CMYK samples. The requested depth must make no difference:
// four-component files give Rgb32 at jf24 and at jf8, so one reference serves both rounds.
TEST_P(JpegDecodeCmyk, MultipliesEachChannelByK) {
    const std::string path = TestDataPath(GetParam());
    int width = 0;
    int height = 0;
    const auto cmyk = DecodeCmykReference(ReadFileBytes(path), width, height);
    for (JpegPixelFormat depth : {jf24, jf8}) {
        const Bitmap picture = DecodeFile(path, depth);
        ASSERT_EQ(picture.Format(), PixelFormat::Rgb32);
        ASSERT_EQ(picture.Width(), width);
        ASSERT_EQ(picture.Height(), height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* in = &cmyk[(static_cast<std::size_t>(y) * width + x) * 4];
                const std::uint8_t* out = picture.RowPointer(y) + 4 * x;
                const unsigned k = in[3];
                // Output bytes are blue, green, red, alpha, taken from Y, M and C in that order,
                // with alpha fixed at 255. The division truncates: 100 * 130 / 255 gives 50,
                // although the exact value is 50.98.
                ASSERT_EQ(out[0], in[2] * k / 255) << x << "," << y;
                ASSERT_EQ(out[1], in[1] * k / 255) << x << "," << y;
                ASSERT_EQ(out[2], in[0] * k / 255) << x << "," << y;
                ASSERT_EQ(out[3], 255) << x << "," << y;
            }
        }
    }
}

TEST_P(JpegDecodeCmyk, AgreesWithDjpegWithinRounding) {
    // djpeg rounds where the decoder truncates; this checks the channel order independently.
    TempFolder scratch;
    const std::string path = TestDataPath(GetParam());
    const Pnm actual = AsRgb(DecodeFile(path));
    const Pnm expected = Djpeg(path, "-ppm", scratch);
    ASSERT_EQ(actual.samples.size(), expected.samples.size());
    for (std::size_t i = 0; i < actual.samples.size(); ++i) {
        // The samples are promoted to int before subtracting, so a decoder value above djpeg's
        // shows up as negative and fails the next check. For 100 * 130 / 255 djpeg has 51 and the
        // decoder 50, a difference of 1.
        ASSERT_LE(expected.samples[i] - actual.samples[i], 1) << i;
        ASSERT_GE(expected.samples[i] - actual.samples[i], 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegDecodeCmyk,
                         ::testing::Values("pillow/jpeg/pil_sample_cmyk.jpg",
                                           "jpeg-decoder/reftest-mozilla/jpg-cmyk-1.jpg",
                                           "zune-image/test-images-jpeg/cymk.jpg"));

// The samples to store and the exact output pixel expected for them, in memory order.
struct FlatCmykCase {
    std::uint8_t cmyk[4];
    std::uint8_t bgra[4];
};

class JpegDecodeFlatCmyk : public ::testing::TestWithParam<FlatCmykCase> {};

// Exact equality is possible because the samples are stored as CMYK without conversion, and at
// quality 100 the quantizer steps are 1, so a flat block keeps its value.
TEST_P(JpegDecodeFlatCmyk, StoredValuesGiveExactPixel) {
    TempFolder scratch;
    const FlatCmykCase& c = GetParam();
    WriteFileBytes(scratch / "flat.jpg", EncodeFlatCmyk(c.cmyk, JCS_CMYK));
    const Bitmap picture = DecodeFile(scratch / "flat.jpg");
    ASSERT_EQ(picture.Format(), PixelFormat::Rgb32);
    const std::uint8_t* pixel = picture.RowPointer(9) + 4 * 3;
    // Copied into int vectors so that a failure prints all four values as numbers, not as
    // characters.
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), std::vector<int>(c.bgra, c.bgra + 4));
}

// In the first case C, M and Y differ, so a swapped channel shows: blue is 128 * 255 / 255 = 128,
// green 0, red 255. The second scales 255 by K 128 to 128. The last has K 0, which gives black
// whatever the other samples are.
INSTANTIATE_TEST_SUITE_P(Values, JpegDecodeFlatCmyk,
                         ::testing::Values(FlatCmykCase{{255, 0, 128, 255}, {128, 0, 255, 255}},
                                           FlatCmykCase{{255, 255, 255, 128}, {128, 128, 128, 255}},
                                           FlatCmykCase{{0, 0, 0, 255}, {0, 0, 0, 255}},
                                           FlatCmykCase{{200, 100, 50, 0}, {0, 0, 0, 255}}));

// The expected pixel is computed from libjpeg's CMYK output, not from the constants, because
// conversion to YCCK and back may shift a sample slightly. With unshifted samples the pixel would
// be blue 180, green 108, red 36.
TEST(JpegDecode, YcckIsConvertedToCmykByLibjpegFirst) {
    TempFolder scratch;
    const std::uint8_t cmyk[4] = {40, 120, 200, 230};
    const auto bytes = EncodeFlatCmyk(cmyk, JCS_YCCK);
    WriteFileBytes(scratch / "ycck.jpg", bytes);
    int width = 0;
    int height = 0;
    const auto reference = DecodeCmykReference(bytes, width, height);
    const Bitmap picture = DecodeFile(scratch / "ycck.jpg");
    ASSERT_EQ(picture.Format(), PixelFormat::Rgb32);
    // Row 9, column 3 of the 16-pixel-wide reference, the same position that is read from the
    // picture below.
    const std::uint8_t* in = &reference[(9 * 16 + 3) * 4];
    const std::uint8_t* out = picture.RowPointer(9) + 4 * 3;
    EXPECT_EQ(out[0], in[2] * in[3] / 255);
    EXPECT_EQ(out[1], in[1] * in[3] / 255);
    EXPECT_EQ(out[2], in[0] * in[3] / 255);
    // Ties the reference to the input: if the file were not converted from YCCK, the first sample
    // would be luma instead of C.
    EXPECT_NEAR(in[0], 40, 2);  // the YCCK round trip itself is near-lossless
}

}  // namespace
}  // namespace brenvik
