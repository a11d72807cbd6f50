// TIFF input: pictures are compared with libtiff's own tiff2rgba, small files written here
// check exact pixels, and broken or hostile files must fail with the reader's texts.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "imaging/Orientation.h"
#include "imaging/TiffReader.h"
#include "support/ImagingTestTools.h"
#include "support/OrientedTiff.h"

namespace brenvik {
namespace {

using test::TempFolder;
using testing::Quoted;
using testing::RunTool;
using testing::TestDataPath;
using testing::WriteFileBytes;

using Bytes = std::vector<std::uint8_t>;

// Runs once before the first test, through the reader's own switch, because several tests below
// capture stderr and expect it empty.
class SilentTiff : public ::testing::Environment {
  public:
    void SetUp() override { SilenceTiffMessages(); }
};
// Registered while globals are initialized, before main starts the tests; GoogleTest takes
// ownership of the object, and the pointer exists to give the call a place.
const auto* const kSilentTiff = ::testing::AddGlobalTestEnvironment(new SilentTiff);

// Top-down R, G, B, A pixels of a picture.
struct Rgba {
    int width = 0;
    int height = 0;
    Bytes pixels;
};

// Rgb32 rows hold B, G, R, A, so bytes 2, 1, 0, 3 are taken to match tiff2rgba's order. Each row
// is fetched through RowPointer, which keeps the copy independent of how rows are spaced in
// memory.
Rgba FromBitmap(const Bitmap& bitmap) {
    EXPECT_EQ(bitmap.Format(), PixelFormat::Rgb32);
    Rgba rgba{bitmap.Width(), bitmap.Height(), {}};
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.RowPointer(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p = row + 4 * x;
            rgba.pixels.insert(rgba.pixels.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return rgba;
}

// The first page of tiff2rgba's output: 8-bit R, G, B, A, rows top-down, uncompressed.
Rgba Tiff2Rgba(const std::string& path, const TempFolder& scratch) {
    // The name is fixed, so a second call with the same scratch folder replaces the first output;
    // the pixels are read into memory before returning.
    const std::string output = scratch / "tiff2rgba.tif";
    // Both paths are quoted since some test files have spaces in their names, such as "G3
    // Premature EOL.tif".
    EXPECT_TRUE(
        RunTool("tiff2rgba -c none " + Quoted(path) + " " + Quoted(output) + " 2>/dev/null"))
        << path;
    Rgba rgba;
    TIFF* tiff = TIFFOpen(output.c_str(), "r");
    if (tiff == nullptr) {
        ADD_FAILURE() << "no tiff2rgba output for " << path;
        // The empty 0 x 0 picture makes ExpectSamePixels fail at the width as well, instead of
        // reading pixels that are not there.
        return rgba;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(samples, 4);
    // Sized for four samples of 8 bits, which the check above expects; each scanline then fills 4
    // * width bytes at its own offset.
    rgba = {static_cast<int>(width), static_cast<int>(height), Bytes(4u * width * height)};
    for (std::uint32_t y = 0; y < height; ++y) {
        TIFFReadScanline(tiff, rgba.pixels.data() + 4u * width * y, y, 0);
    }
    TIFFClose(tiff);
    return rgba;
}

// Compares alpha along with the colours. The sizes are asserted first because the loop indexes
// both buffers by the length of actual.
void ExpectSamePixels(const Rgba& actual, const Rgba& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
        const auto pixel = static_cast<int>(i / 4);
        // Stops at the first differing byte rather than reporting each one. For a width of 2, byte
        // 13 belongs to pixel 3 and is reported as x 1, y 1, byte 1, which is green.
        ASSERT_EQ(actual.pixels[i], expected.pixels[i])
            << "x " << pixel % actual.width << " y " << pixel / actual.width << " byte " << i % 4;
    }
}

// Gives 0 when the file does not open; no case expects that value, so the caller's comparison then
// fails.
std::uint16_t CompressionOf(const std::string& path) {
    std::uint16_t compression = 0;
    if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tiff);
    }
    return compression;
}

// --- Real files ------------------------------------------------------------------------

struct FileCase {
    const char* file;
    int compression;  // the scheme the file is expected to use
};

// GoogleTest prints a parameter with this operator in its messages; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const FileCase& c) {
    return out << c.file;
}

class TiffMatchesTiff2Rgba : public ::testing::TestWithParam<FileCase> {};

// The compression is checked first so that a replaced test file cannot silently stop covering its
// scheme. The pixels of the reader under test are then compared with those of the external tool.
TEST_P(TiffMatchesTiff2Rgba, PixelForPixel) {
    const std::string path = TestDataPath(GetParam().file);
    EXPECT_EQ(CompressionOf(path), GetParam().compression);
    TempFolder scratch;
    ExpectSamePixels(FromBitmap(LoadTiffAsBitmap(path)), Tiff2Rgba(path, scratch));
}

// No name generator is given, so the tests are numbered by position: a case put in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffMatchesTiff2Rgba,
    ::testing::Values(
        // compression schemes
        FileCase{"libtiff/test-images/rgb-3c-8b.tiff", COMPRESSION_NONE},
        FileCase{"pillow/tiff/hopper_lzw.tif", COMPRESSION_LZW},
        FileCase{"libtiff/test-images/quad-lzw-compat.tiff", COMPRESSION_LZW},
        FileCase{"libtiff.net/TestCase/gray8-packbits-be.tif", COMPRESSION_PACKBITS},
        FileCase{"image-rs/tiff/hpredict_packbits.tiff", COMPRESSION_PACKBITS},
        FileCase{"libtiff.net/TestCase/rgb8-zip-pc.tif", COMPRESSION_ADOBE_DEFLATE},
        FileCase{"libtiff/test-images/deflate-last-strip-extra-data.tiff",
                 COMPRESSION_ADOBE_DEFLATE},
        FileCase{"pillow/tiff/hopper_jpg.tif", COMPRESSION_JPEG},
        FileCase{"libtiff/test-images/quad-tile.jpg.tiff", COMPRESSION_JPEG},
        FileCase{"pillow/tiff/tiff_strip_cmyk_jpeg.tif", COMPRESSION_JPEG},
        FileCase{"libtiff.net/TestCase/G31D.TIF", COMPRESSION_CCITTFAX3},
        FileCase{"libtiff.net/TestCase/G3 Premature EOL.tif", COMPRESSION_CCITTFAX3},
        FileCase{"libtiff.net/TestCase/G4.TIF", COMPRESSION_CCITTFAX4},
        FileCase{"libtiff/test-images/testfax4.tiff", COMPRESSION_CCITTFAX4},
        FileCase{"libtiff/test-images/logluv-3c-16b.tiff", COMPRESSION_SGILOG},
        FileCase{"libtiff/test-images/ojpeg_zackthecat_subsamp22_single_strip.tiff",
                 COMPRESSION_OJPEG},
        // stored upright (tiff2rgba turns the other orientations itself: TiffOrientations)
        FileCase{"pillow/tiff/g4_orientation_1.tif", COMPRESSION_CCITTFAX4},
        // depths, palettes, alpha, layouts, colour spaces
        FileCase{"libtiff/test-images/minisblack-1c-16b.tiff", COMPRESSION_NONE},
        FileCase{"pillow/tiff/tiff_16bit_RGB.tiff", COMPRESSION_ADOBE_DEFLATE},
        FileCase{"pillow/tiff/tiff_16bit_RGBa.tiff", COMPRESSION_LZW},
        FileCase{"libtiff.net/TestCase/flower-rgb-contig-16-assoc-alpha.tif", COMPRESSION_NONE},
        FileCase{"libtiff.net/TestCase/flower-minisblack-02.tif", COMPRESSION_NONE},
        FileCase{"libtiff/test-images/miniswhite-1c-1b.tiff", COMPRESSION_NONE},
        FileCase{"libtiff/test-images/palette-1c-1b.tiff", COMPRESSION_NONE},
        FileCase{"libtiff/test-images/palette-1c-8b.tiff", COMPRESSION_NONE},
        FileCase{"libtiff.net/TestCase/flower-palette-04.tif", COMPRESSION_NONE},
        FileCase{"libtiff/test-images/minisblack-2c-8b-alpha.tiff", COMPRESSION_PACKBITS},
        FileCase{"libtiff.net/TestCase/flower-rgb-planar-16.tif", COMPRESSION_NONE},
        FileCase{"libtiff.net/TestCase/tiger-rgb-tile-contig-08.tif", COMPRESSION_NONE},
        FileCase{"pillow/tiff/tiff_tiled_planar_lzw.tiff", COMPRESSION_LZW},
        FileCase{"libtiff.net/TestCase/flower-separated-contig-08.tif", COMPRESSION_NONE},
        FileCase{"libtiff.net/TestCase/flower-ycbcr-contig-08.tif", COMPRESSION_NONE},
        FileCase{"libtiff.net/TestCase/lab8-lzw.tif", COMPRESSION_LZW},
        FileCase{"libtiff.net/TestCase/16-bit-4-Band.tiff", COMPRESSION_LZW},
        // only the first page counts
        FileCase{"pillow/tiff/multipage.tiff", COMPRESSION_NONE},
        FileCase{"libtiff.net/TestCase/multipage.tif", COMPRESSION_CCITTFAX3}));

// --- Small files written here ----------------------------------------------------------

struct Page {
    // The tests fill a Page by position, so the order of the fields matters to each of them, and a
    // new field belongs at the end with a default.
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t samples;  // per pixel
    std::uint16_t bits;     // per sample
    std::uint16_t photometric;
    std::uint16_t compression;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    Bytes data;        // rows as stored, or the raw strip when raw is set
    bool raw = false;  // data is already encoded for the compression scheme
};

// Writes each page as a single strip 0 and closes it with TIFFWriteDirectory, after which the next
// fields start a new page. The ASSERT macros need a void function, and a failed one leaves this
// function but not the calling test.
void WriteTiff(const std::string& path, const std::vector<Page>& pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (const Page& page : pages) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bits);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, page.orientation);
        // Checked because libtiff returns 0 for a scheme it cannot set up. It also has to come
        // before the PixarLog and SGILog data formats below, which are fields of the codec and are
        // unknown to libtiff until that codec is chosen.
        ASSERT_EQ(TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression), 1);
        // One strip for the whole page, matching the single write to strip 0 below.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.height);
        // Tells the codec that the caller hands over 8-bit samples; this setting steers the
        // encoder and is not stored in the file.
        if (page.compression == COMPRESSION_PIXARLOG) {
            TIFFSetField(tiff, TIFFTAG_PIXARLOGDATAFMT, PIXARLOGDATAFMT_8BIT);
        }
        // The caller supplies CIE XYZ floats and the codec turns them into LogLuv itself, so both
        // the sample format and the codec's data format must say float.
        if (page.photometric == PHOTOMETRIC_LOGLUV) {
            TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
            TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        }
        // libtiff's write calls take a pointer to non-const data, hence the cast.
        auto* data = const_cast<std::uint8_t*>(page.data.data());
        const auto size = static_cast<tmsize_t>(page.data.size());
        // A raw strip bypasses the encoder. That is how schemes that libtiff can decode but not
        // encode get into a file.
        if (page.raw) {
            ASSERT_EQ(TIFFWriteRawStrip(tiff, 0, data, size), size);
        } else {
            ASSERT_EQ(TIFFWriteEncodedStrip(tiff, 0, data, size), size);
        }
        ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    }
    TIFFClose(tiff);
}

// rows holds 3 * width * height bytes in R, G, B order, row after row without padding.
Page RgbPage(std::uint32_t width, std::uint32_t height, Bytes rows,
             std::uint16_t compression = COMPRESSION_NONE) {
    return {width,          height, 3, 8, PHOTOMETRIC_RGB, compression, ORIENTATION_TOPLEFT,
            std::move(rows)};
}

// Returns the bytes as the bitmap holds them, B, G, R, A. It reads four bytes per pixel, so the
// bitmap must be Rgb32.
Bytes BgraRow(const Bitmap& bitmap, int row) {
    const std::uint8_t* p = bitmap.RowPointer(row);
    return Bytes(p, p + 4 * bitmap.Width());
}

TEST(TiffReader, TwoByTwoRgbLandsInBitmapRows) {
    TempFolder scratch;
    const std::string path = scratch / "2x2.tif";
    // top row red, green; bottom row blue, white
    WriteTiff(path, {RgbPage(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255})});
    const Bitmap bitmap = LoadTiffAsBitmap(path);
    ASSERT_EQ(bitmap.Format(), PixelFormat::Rgb32);
    ASSERT_EQ(bitmap.Width(), 2);
    ASSERT_EQ(bitmap.Height(), 2);
    // Red, stored as 255, 0, 0, comes back as 0, 0, 255, 255: blue first, and an opaque alpha the
    // file does not contain.
    EXPECT_EQ(BgraRow(bitmap, 0), (Bytes{0, 0, 255, 255, 0, 255, 0, 255}));
    EXPECT_EQ(BgraRow(bitmap, 1), (Bytes{255, 0, 0, 255, 255, 255, 255, 255}));
}

// The picture comes as stored, its orientation for the caller: the rows of a file stored
// bottom up are its rows in the file's order.
TEST(TiffReader, BottomUpOrientationGivesTheRowsAsStored) {
    TempFolder scratch;
    const Bytes bottomUp = {10,  20,  30,  40,  50,  60,  70,  80,  90,
                            100, 110, 120, 130, 140, 150, 160, 170, 180};
    Page flipped = RgbPage(2, 3, bottomUp);
    // The first stored row is now declared to be the bottom of the picture; the value of this
    // constant is the 4 expected below.
    flipped.orientation = ORIENTATION_BOTLEFT;
    WriteTiff(scratch / "bottom.tif", {flipped});
    int orientation = 0;
    const Bitmap bottom = LoadTiffAsBitmap(scratch / "bottom.tif", &orientation);
    EXPECT_EQ(orientation, 4);
    // Row 0 is the file's first row, 10 to 60, with red and blue exchanged. A reader that turned
    // the picture itself would put 130 to 180 here.
    EXPECT_EQ(BgraRow(bottom, 0), (Bytes{30, 20, 10, 255, 60, 50, 40, 255}));
    EXPECT_EQ(BgraRow(bottom, 2), (Bytes{150, 140, 130, 255, 180, 170, 160, 255}));
}

// The pages differ in width and in colour, so taking the wrong one shows in both checks.
TEST(TiffReader, TwoPagesGiveTheFirst) {
    TempFolder scratch;
    const std::string path = scratch / "pages.tif";
    WriteTiff(path, {RgbPage(1, 1, {1, 2, 3}), RgbPage(2, 1, {9, 9, 9, 9, 9, 9})});
    const Bitmap bitmap = LoadTiffAsBitmap(path);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(BgraRow(bitmap, 0), (Bytes{3, 2, 1, 255}));
}

TEST(TiffReader, GreyGivesEqualChannels) {
    TempFolder scratch;
    const std::string path = scratch / "grey16.tif";
    // 16-bit grey, native byte order: 0x0000, 0x8000, 0xFFFF
    const std::uint16_t samples[3] = {0x0000, 0x8000, 0xFFFF};
    // libtiff takes 16-bit samples in the machine's own byte order, so the array's memory can be
    // handed over unchanged on either kind of machine.
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(samples),
                reinterpret_cast<const std::uint8_t*>(samples) + sizeof samples);
    WriteTiff(path, {{3, 1, 1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, ORIENTATION_TOPLEFT,
                      bytes}});
    // Reduced to 8 bits, 0x8000 gives 128 and 0xFFFF gives 255, repeated in all three colour
    // channels.
    EXPECT_EQ(BgraRow(LoadTiffAsBitmap(path), 0),
              (Bytes{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}));
}

// Schemes libtiff decodes but the tools cannot write: NeXT and ThunderScan streams are
// written by hand, PixarLog and the CCITT run-length forms through libtiff's encoders.
struct SchemeCase {
    // Also becomes the test's name, so it may contain letters, digits and underscores alone.
    const char* name;
    Page page;
    Bytes firstRow;  // expected B, G, R, A of row 0; empty: tiff2rgba's result only
};

std::ostream& operator<<(std::ostream& out, const SchemeCase& c) {
    return out << c.name;
}

// Builds the pages along with their expected first rows. In the NeXT page 0b00011011 holds the
// pixels 0, 1, 2, 3 from the high bits down, and the second row, 0b11100100, holds them in
// reverse, so exchanged rows would be noticed.
std::vector<SchemeCase> SchemeCases() {
    // 2-bit grey, four pixels 0, 1, 2, 3 per row; each row a literal NeXT row (code 0x00).
    const Page next{4,
                    2,
                    1,
                    2,
                    PHOTOMETRIC_MINISBLACK,
                    32766,
                    ORIENTATION_TOPLEFT,
                    {0x00, 0b00011011, 0x00, 0b11100100},
                    true};
    // 4-bit grey; ThunderScan raw 4-bit codes (0xC0 | value), one per pixel.
    const Page thunder{
        4,   1, 1, 4, PHOTOMETRIC_MINISBLACK, 32809, ORIENTATION_TOPLEFT, {0xC0, 0xC5, 0xCA, 0xCF},
        true};
    // CIE XYZ as 32-bit floats, stored as 24-bit LogLuv: white, then a dim grey.
    const float xyz[6] = {0.9505f, 1.0f, 1.089f, 0.0951f, 0.1f, 0.1089f};
    // Two pixels of three floats make the 24 bytes of data. The 32 bits per sample describe this
    // input; the encoder packs each pixel into 24 bits.
    const Page logLuv24{2,
                        1,
                        3,
                        32,
                        PHOTOMETRIC_LOGLUV,
                        COMPRESSION_SGILOG24,
                        ORIENTATION_TOPLEFT,
                        Bytes(reinterpret_cast<const std::uint8_t*>(xyz),
                              reinterpret_cast<const std::uint8_t*>(xyz) + sizeof xyz)};
    const Page pixar = RgbPage(2, 1, {255, 0, 0, 0, 0, 255}, COMPRESSION_PIXARLOG);
    // 1-bit black-on-white: 16 pixels, the first 8 black.
    const Page rle{
        16,          1, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLE, ORIENTATION_TOPLEFT,
        {0xFF, 0x00}};
    // The same pixels in the variant that pads rows to word boundaries. In a min-is-white page a
    // set bit is black, so 0xFF gives the eight black pixels and 0x00 the eight white ones.
    Page rlew = rle;
    rlew.compression = COMPRESSION_CCITTRLEW;
    const Bytes eightBlackEightWhite = [] {
        Bytes row;
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t v = x < 8 ? 0 : 255;
            row.insert(row.end(), {v, v, v, 255});
        }
        return row;
    }();
    // Grey levels are spread over 0 to 255: the 2-bit value 1 becomes 255 / 3 = 85, and so does
    // the 4-bit value 5, since 255 / 15 * 5 = 85. Both pages therefore expect the same row.
    return {
        {"NeXT", next, {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"ThunderScan",
         thunder,
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"SGILog24", logLuv24, {255, 255, 232, 255, 83, 83, 73, 255}},
        {"PixarLog", pixar, {0, 0, 255, 255, 255, 0, 0, 255}},
        {"CcittRle", rle, eightBlackEightWhite},
        {"CcittRleW", rlew, eightBlackEightWhite},
    };
}

class TiffSchemes : public ::testing::TestWithParam<SchemeCase> {};

// Checks the written tag, then the whole picture against tiff2rgba, then row 0 against fixed
// bytes. The fixed bytes catch a mistake the reader and the tool might share.
TEST_P(TiffSchemes, DecodeLikeTiff2Rgba) {
    const SchemeCase& c = GetParam();
    TempFolder scratch;
    const std::string path = scratch / "scheme.tif";
    WriteTiff(path, {c.page});
    EXPECT_EQ(CompressionOf(path), c.page.compression);
    const Bitmap bitmap = LoadTiffAsBitmap(path);
    ExpectSamePixels(FromBitmap(bitmap), Tiff2Rgba(path, scratch));
    if (!c.firstRow.empty()) {
        EXPECT_EQ(BgraRow(bitmap, 0), c.firstRow);
    }
}

INSTANTIATE_TEST_SUITE_P(Written, TiffSchemes, ::testing::ValuesIn(SchemeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Failures --------------------------------------------------------------------------

// A little-endian TIFF of one 8-bit grey strip with the given size and a few data bytes.
Bytes HandMadeTiff(std::uint32_t width, std::uint32_t height) {
    // The header: little-endian mark, the number 42, and the offset 8 of the directory that
    // follows directly.
    Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Writes the low byte first whatever the machine's own order is, to agree with the mark in the
    // header.
    auto put16 = [&](std::uint32_t v) {
        bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Must equal the number of entry calls below: it is written as the directory's count and also
    // decides where the data begins.
    const std::uint32_t entries = 9;
    // Header 8, count 2, nine entries of 12 bytes and the 4-byte link to the next directory put
    // the data at offset 122.
    const std::uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    // Writes one 12-byte entry with a count of 1. A 16-bit value (type 3) fills the first half of
    // the 4-byte value field, so two zero bytes are added to keep the entry's length.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        if (type == 3) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    };
    put16(entries);
    // Entries stand in ascending order of tag, as TIFF requires.
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, dataOffset);
    entry(277, 3, 1);
    entry(278, 4, height);
    // The strip is declared as 16 bytes whatever the picture's size, so a huge width or height
    // costs no large file.
    entry(279, 4, 16);
    // A zero link ends the chain of directories.
    put32(0);
    bytes.insert(bytes.end(), 16, 0x80);
    return bytes;
}

struct FailureCase {
    // file takes precedence over bytes; with neither set nothing is written, and the path names a
    // file that does not exist.
    const char* name;
    Bytes bytes;       // written to a scratch file unless file is set
    const char* file;  // a test-data file
    bool bufferError;  // "Unable to create TBitmap buffer" rather than the open failure
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

class TiffFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TiffFailures, ReportTheirText) {
    const FailureCase& c = GetParam();
    TempFolder scratch;
    std::string path = scratch / "input.tif";
    if (c.file != nullptr) {
        path = TestDataPath(c.file);
    } else if (!c.bytes.empty()) {
        WriteFileBytes(path, c.bytes);
    }
    ::testing::internal::CaptureStderr();
    // Success is reported as a failure, and an Error must carry the exact text, including the path
    // as it was passed in. An exception of another type leaves the test body and GoogleTest
    // reports it.
    try {
        LoadTiffAsBitmap(path);
        ADD_FAILURE() << "loaded";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), c.bufferError ? "Unable to create TBitmap buffer"
                                                           : "Unable to open file '" + path + "'");
    }
    // Also ends the capture. The handler above swallows Error, so this is reached whether or not
    // the load failed as expected.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "libtiff must stay silent";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TiffFailures,
    ::testing::Values(
        FailureCase{"missing", {}, nullptr, false},
        FailureCase{"jpeg_named_tif", {}, "libjpeg-turbo/testimages/testorig.jpg", false},
        FailureCase{"empty", {}, "jpeg-decoder/crashtest/empty.jpg", false},
        FailureCase{"no_directory",
                    {},
                    "pillow/tiff-bad/oom-225817ca0f8c663be7ab4b9e717b02c661e66834.tif",
                    false},
        FailureCase{"zero_width", HandMadeTiff(0, 4), nullptr, false},
        FailureCase{"zero_height", HandMadeTiff(4, 0), nullptr, false},
        FailureCase{"too_big_for_memory", HandMadeTiff(40000, 40000), nullptr, true},
        FailureCase{"wider_than_a_bitmap", HandMadeTiff(0x80000000u, 1), nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffReader, UndecodableImageGivesWhitePictureOfItsSize) {
    // 12-bit samples are refused by libtiff's RGBA interface: no error, a white picture.
    const Bitmap bitmap = LoadTiffAsBitmap(TestDataPath("pillow/tiff/12bit.cropped.tif"));
    // An empty bitmap has no rows, and the loop below would pass without checking anything.
    ASSERT_FALSE(bitmap.Empty());
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (std::uint8_t byte : BgraRow(bitmap, y)) {
            ASSERT_EQ(byte, 255);
        }
    }
}

// Every TIFF among the shared test files loads or fails with one of the reader's texts;
// none may crash, hang or print (these tests also run under AddressSanitizer).
TEST(TiffReader, EveryTestFileLoadsOrFailsCleanly) {
    // Counted so that a missing or empty data folder fails at the end instead of passing with
    // nothing tested.
    int files = 0;
    ::testing::internal::CaptureStderr();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestDataPath(""))) {
        const std::string extension = entry.path().extension().string();
        // The comparison is case-sensitive, so each spelling found among the files has to be
        // listed.
        if (!entry.is_regular_file() ||
            (extension != ".tif" && extension != ".tiff" && extension != ".TIF")) {
            continue;
        }
        ++files;
        const std::string path = entry.path().string();
        try {
            const Bitmap bitmap = LoadTiffAsBitmap(path);
            EXPECT_EQ(bitmap.Format(), PixelFormat::Rgb32) << path;
        } catch (const Error& error) {
            // The open failure is the one text accepted here; the buffer text would fail the test.
            EXPECT_EQ(std::string(error.what()), "Unable to open file '" + path + "'");
        }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GT(files, 0) << "no test data found";
}

// --- Plain RGB strips read a few rows at a time ------------------------------------------

// A random RGB picture in strips of rowsPerStrip rows.
void WriteRgbStrips(const std::string& path, std::uint32_t width, std::uint32_t height,
                    std::uint32_t rowsPerStrip, std::uint16_t compression) {
    // Derived from the size, so each run writes the same picture. The arithmetic is unsigned and
    // wraps without undefined behaviour.
    std::uint32_t seed = width * 7919 + height;
    testing::WriteRgbTiff(path, width, height, rowsPerStrip, compression,
                          compression == COMPRESSION_NONE ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL,
                          ORIENTATION_TOPLEFT, [&](std::uint32_t y, Bytes& row) {
                              for (auto& byte : row) {
                                  seed = seed * 1103515245 + 12345;
                                  // Uses the bits from 16 up, as the low bits of such a generator
                                  // repeat quickly. The row number shifts the range, so row 0 has
                                  // values 0 to 63 and row 10 has 30 to 93, which helps to expose
                                  // exchanged rows.
                                  byte = static_cast<std::uint8_t>((seed >> 16) % 64 + 3 * y);
                              }
                          });
}

// Rows [first, end) as the strip reader hands them (R, G, B), through a reader of its own;
// nothing when the file is not one it reads or a strip fails.
std::optional<std::vector<Bytes>> StripRows(const std::string& path, int first, int end) {
    // A fresh reader for each call: ranges read by two calls share no decoding state, and the
    // order of the calls does not matter.
    std::unique_ptr<TiffRgbStrips> reader = TiffRgbStrips::Open(path);
    if (!reader) {
        return std::nullopt;
    }
    std::vector<Bytes> rows;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(reader->Width());
    // Each row is copied inside the callback, so the result does not depend on the reader's buffer
    // afterwards. When a strip fails, rows already collected are dropped, and the caller sees
    // either the full range or nothing.
    if (!reader->ReadRows(
            first, end, [&](const std::uint8_t* row) { rows.emplace_back(row, row + rowBytes); })) {
        return std::nullopt;
    }
    return rows;
}

// Drops alpha and turns B, G, R back into the strip reader's R, G, B.
Bytes RgbRow(const Bitmap& bitmap, int y) {
    Bytes rgb;
    const Bytes bgra = BgraRow(bitmap, y);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        rgb.insert(rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
    }
    return rgb;
}

// Every file the strip reader takes gives, in two overlapping ranges read separately, the
// rows of the whole picture - or, where a strip does not decode, nothing.
TEST(TiffRgbStrips, RowsAreThoseOfTheWholePicture) {
    TempFolder scratch;
    std::vector<std::string> paths;
    // Width, height, rows per strip and compression. The heights leave short last strips: 50 rows
    // in eights end with 2, 20 in sevens with 6, and 41 rows do not fill their one strip of 100.
    const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t> written[] = {
        {37, 50, 8, COMPRESSION_LZW},
        {64, 3, 1, COMPRESSION_ADOBE_DEFLATE},
        {5, 20, 7, COMPRESSION_NONE},
        {300, 41, 100, COMPRESSION_LZW},
        {1, 1, 1, COMPRESSION_PACKBITS}};
    for (const auto& [width, height, rowsPerStrip, compression] : written) {
        paths.push_back((scratch / "w" + std::to_string(paths.size()) + ".tif"));
        WriteRgbStrips(paths.back(), width, height, rowsPerStrip, compression);
    }
    // Cut in the middle of its strips: the later ones cannot be read.
    const std::string cut = scratch / "cut.tif";
    WriteRgbStrips(cut, 64, 64, 4, COMPRESSION_NONE);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    // An empty result covers a refused open as well as a failed strip; either is right for a file
    // cut in half.
    EXPECT_FALSE(StripRows(cut, 0, 64).has_value());
    paths.push_back(cut);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestDataPath(""))) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".tif" || extension == ".tiff")) {
            paths.push_back(entry.path().string());
        }
    }
    int taken = 0;
    ::testing::internal::CaptureStderr();
    for (const std::string& path : paths) {
        std::unique_ptr<TiffRgbStrips> reader = TiffRgbStrips::Open(path);
        if (!reader) {
            // Being refused is no failure, as the strip reader takes a subset of TIFF; the count
            // at the end checks that enough files were taken.
            continue;
        }
        ++taken;
        const int height = reader->Height();
        // For a height of 50 the ranges are [0, 26) and [23, 50). For a height of 1 both are [0,
        // 1), because the lower start is held at 0.
        const auto top = StripRows(path, 0, height / 2 + 1);
        const auto bottom = StripRows(path, std::max(height / 2 - 2, 0), height);
        if (!top || !bottom) {
            continue;
        }
        const Bitmap whole = LoadTiffAsBitmap(path);
        ASSERT_EQ(whole.Width(), reader->Width()) << path;
        ASSERT_EQ(whole.Height(), height) << path;
        ASSERT_EQ(static_cast<int>(top->size()), height / 2 + 1) << path;
        for (int y = 0; y < height; ++y) {
            // Rows up to the middle come from the top range and the others from the bottom one,
            // whose index starts at that range's first row: with 50 rows, row 26 is (*bottom)[3].
            const Bytes& row =
                y <= height / 2 ? (*top)[y] : (*bottom)[y - std::max(height / 2 - 2, 0)];
            ASSERT_EQ(row, RgbRow(whole, y)) << path << " row " << y;
        }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The list starts with six files written here, so at least two of the shared test files must
    // have been taken too.
    EXPECT_GE(taken, 8);
}

// Open answers with a null pointer, not an exception, for images outside its range and for a
// missing file alike: 8-bit grey, 16-bit RGB, no file, and a tiled JPEG.
TEST(TiffRgbStrips, OtherImagesAreLeftToTheWholePictureReader) {
    TempFolder scratch;
    const std::string grey = scratch / "grey.tif";
    WriteTiff(
        grey,
        {{2, 1, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, ORIENTATION_TOPLEFT, {0, 255}}});
    const std::string sixteenBit = scratch / "16bit.tif";
    WriteTiff(sixteenBit,
              {{1, 1, 3, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_TOPLEFT, Bytes(6, 7)}});
    for (const std::string& path : {grey, sixteenBit, scratch / "missing.tif",
                                    TestDataPath("libtiff/test-images/quad-tile.jpg.tiff")}) {
        EXPECT_EQ(TiffRgbStrips::Open(path), nullptr) << path;
    }
}

// --- Orientations ------------------------------------------------------------------------

using testing::RgbPicture;
using testing::TiffLayout;

// The R, G, B pixels of an Rgb32 or Rgb24 bitmap.
RgbPicture PictureOf(const Bitmap& bitmap) {
    // Both formats begin a pixel with B, G, R, so the step between pixels is the one difference.
    const int bytes = bitmap.Format() == PixelFormat::Rgb32 ? 4 : 3;
    RgbPicture picture{static_cast<std::uint32_t>(bitmap.Width()),
                       static_cast<std::uint32_t>(bitmap.Height()),
                       {}};
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* p = bitmap.RowPointer(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += bytes) {
            picture.rgb.insert(picture.rgb.end(), {p[2], p[1], p[0]});
        }
    }
    return picture;
}

// The picture turned upright by Orientation.h, the way a job turns a picture decoded whole.
RgbPicture Upright(Bitmap stored, int orientation) {
    // Works on its own copy, since the conversion changes the bitmap. Losing alpha here does no
    // harm, as an RgbPicture has none.
    stored.SetPixelFormat(PixelFormat::Rgb24);
    return PictureOf(Oriented(stored, orientation));
}

class TiffOrientations : public ::testing::TestWithParam<testing::TiffTurn> {};

// One upright picture stored in every orientation, in every layout: each reader gives the
// rows as stored and the Orientation tag, which turns them into the upright picture.
TEST_P(TiffOrientations, RowsComeAsStoredWithTheTag) {
    const auto [layout, orientation] = GetParam();
    // A grey layout has no room for colour, so the source picture must be grey too or it could not
    // come back equal.
    const bool grey = layout == TiffLayout::Grey16Strips;
    // The sides differ, so a turn that exchanges width and height shows in the size and not just
    // in the pixels.
    const RgbPicture upright = testing::UnevenPicture(37, 23, grey);
    // The inverse of what the tag asks for: applying the orientation to stored must give upright
    // again.
    const RgbPicture stored = testing::StoredForOrientation(upright, orientation);
    TempFolder scratch;
    const std::string path = scratch / "turned.tif";
    testing::WriteTiffPicture(path, stored, layout, static_cast<std::uint16_t>(orientation));

    int tag = 0;
    const Bitmap whole = LoadTiffAsBitmap(path, &tag);
    EXPECT_EQ(tag, orientation);
    // Compared inside EXPECT_TRUE so that a failure prints this sentence and not the whole pixel
    // data.
    EXPECT_TRUE(PictureOf(whole) == stored) << "the whole picture is not the one stored";
    // Loads again without the second argument: the pixels have to be the same whether or not the
    // caller asks for the tag.
    EXPECT_TRUE(Upright(LoadTiffAsBitmap(path), orientation) == upright);

    const std::optional<PictureSize> size = ReadTiffPictureSize(path);
    ASSERT_TRUE(size.has_value());
    // The size is that of the stored rows, not of the upright picture: for an orientation that
    // exchanges the sides, 37 x 23 is reported as 23 x 37.
    EXPECT_EQ(size->width, static_cast<int>(stored.width));
    EXPECT_EQ(size->height, static_cast<int>(stored.height));
    EXPECT_EQ(size->orientation, orientation);

    const std::unique_ptr<TiffRgbStrips> strips = TiffRgbStrips::Open(path);
    // Checks both directions: the LZW strip layout must be accepted and each other layout refused.
    ASSERT_EQ(strips != nullptr, layout == TiffLayout::LzwStrips);
    if (strips) {
        EXPECT_EQ(strips->Orientation(), orientation);
        const auto rows = StripRows(path, 0, strips->Height());
        ASSERT_TRUE(rows.has_value());
        Bytes all;
        // Joined into one buffer because RgbPicture keeps its rows back to back in the same R, G,
        // B order.
        for (const Bytes& row : *rows) {
            all.insert(all.end(), row.begin(), row.end());
        }
        EXPECT_TRUE(all == stored.rgb) << "the strips' rows are not the ones stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Written, TiffOrientations,
                         ::testing::ValuesIn(testing::EveryLayoutTurned(1)), testing::TiffTurnName);

// Real files: one CCITT G4 page saved by another program in six orientations. Turned upright
// by its tag, each is the orientation-1 file's picture but for a few pixels of the lettering,
// which that program drew anew for each file (about 100 of 51920); a picture turned any other
// way differs in thousands.
TEST(TiffOrientations, RealFilesTurnIntoTheUprightFile) {
    // The file with orientation 1 needs no turning, so it is used as loaded.
    const RgbPicture reference =
        PictureOf(LoadTiffAsBitmap(TestDataPath("pillow/tiff/g4_orientation_1.tif")));
    ASSERT_EQ(reference.width, 590u);
    ASSERT_EQ(reference.height, 88u);
    for (const int file : {1, 2, 3, 5, 6, 7}) {
        const std::string path =
            TestDataPath("pillow/tiff/g4_orientation_" + std::to_string(file) + ".tif");
        int orientation = 0;
        Bitmap stored = LoadTiffAsBitmap(path, &orientation);
        EXPECT_EQ(orientation, file);
        // stored is given up here, which saves a copy of the picture; it must not be used
        // afterwards.
        const RgbPicture upright = Upright(std::move(stored), orientation);
        ASSERT_EQ(upright.width, reference.width) << path;
        ASSERT_EQ(upright.height, reference.height) << path;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < upright.rgb.size(); i += 3) {
            // Adds 0 or 1 per pixel. Comparing red is enough, as the three channels of a black and
            // white page are equal.
            differing += upright.rgb[i] != reference.rgb[i];
        }
        // The limit lies between the roughly 100 pixels that differ by drawing and the thousands
        // that a wrong turn would give, out of 590 * 88 = 51920.
        EXPECT_LT(differing, 200u) << path;
    }
}

TEST(TiffReader, SwapRedBlueExchangesBytesZeroAndTwo) {
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SwapRedBlue(3, 1, pixels.data());
    EXPECT_EQ(pixels, (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}));
    // Taken as one pixel by two rows, the call covers the first 8 bytes: the second row starts
    // right at byte 4, those two pixels are swapped back, and the third keeps 11, 10, 9, 12.
    SwapRedBlue(1, 2, pixels.data());
    EXPECT_EQ(pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 11, 10, 9, 12}));
}

}  // namespace
}  // namespace brenvik
