/*
 * Checks how Bitmap saves and loads bitmap files, and that Bmp24Rows delivers the same rows band
 * by band. BuildBmp turns a BmpFields into file bytes, the fixture puts them in a temporary folder
 * and loads them, and TopDownBgr brings a result to 24 bits, top row first, so that pictures of
 * different formats can be compared byte by byte. Malformed input is held against exact error
 * messages, and run-length data against the raw indices it should leave. Sample files from public
 * collections are compared through PictureHash, while the last tests read 24-bit files in two
 * ranges and match them with LoadBmpFile.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "imaging/BmpRows.h"
#include "support/Errors.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik {
namespace {

using test::ErrorMessageOf;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// These texts are compared with the whole message of the error, so a change of wording, or even of
// a space, in the reader has to be repeated here.
const std::string kNotValid = "Bitmap image is not valid";
const std::string kReadError = "Stream read error";
// Code 12 is ENOMEM on Linux and the second line is the system's own wording for it, so this text
// is tied to the platform.
const std::string kNoMemory = "System Error.  Code: 12.\nCannot allocate memory";

// ---------------------------------------------------------------------------------------
// Building bitmap files by hand.

void PutU16(Bytes& out, std::uint32_t value) {
    // The cast keeps the low 8 bits and drops the rest, so only the low 16 bits of value reach the
    // file: 0x1234 gives 34 12. BuildBmp relies on this for the 16-bit width and height of the
    // short header.
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Bitmap files store numbers low byte first, on any host. 0x12345678 is split into 0x5678 and
// 0x1234 and comes out as 78 56 34 12.
void PutU32(Bytes& out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// The fields of a hand-made bitmap file. Masks go inside headers of 52 bytes or more and
// after shorter ones; the pixel offset defaults to the byte after the colour table.
struct BmpFields {
    // Written as given, and it also picks the layout: 12 selects the short header with 16-bit
    // sizes, any other value the long one, cut or zero-filled to this length.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    // Positive heights store the bottom row first, negative ones the top row first.
    std::int32_t height = 1;
    std::uint32_t planes = 1;
    std::uint32_t bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::optional<std::uint32_t> imageSize{};  // default: the length of pixels
    std::uint32_t colorsUsed = 0;
    // Changes only the offset field. The pixels stay right after the colour table, so a test can
    // point the reader past some bytes or beyond the end of the file.
    std::optional<std::uint32_t> pixelOffset{};
    std::vector<std::uint32_t> masks{};
    Bytes colors{};
    // Raw file bytes, in file row order and with the padding to 4 bytes per row already in them;
    // BuildBmp adds none.
    Bytes pixels{};
};

// Nothing is checked here, and fields may contradict each other, because the tests for malformed
// files depend on getting exactly what they ask for. The order is a 14-byte file header, the info
// header, masks that did not fit inside it, colours, pixels.
Bytes BuildBmp(const BmpFields& f) {
    Bytes header;
    PutU32(header, f.headerSize);
    // The 12-byte header ends after the depth. It has no room for compression, image size or a
    // colour count, so those fields are ignored in this form.
    if (f.headerSize == 12) {
        PutU16(header, static_cast<std::uint32_t>(f.width));
        PutU16(header, static_cast<std::uint32_t>(f.height));
        PutU16(header, f.planes);
        PutU16(header, f.bitsPerPixel);
    } else {
        PutU32(header, static_cast<std::uint32_t>(f.width));
        PutU32(header, static_cast<std::uint32_t>(f.height));
        PutU16(header, f.planes);
        PutU16(header, f.bitsPerPixel);
        PutU32(header, f.compression);
        // Unless set, the field follows the bytes really supplied, even when width and height call
        // for more.
        PutU32(header, f.imageSize.value_or(static_cast<std::uint32_t>(f.pixels.size())));
        PutU32(header, 2835);
        PutU32(header, 2835);
        PutU32(header, f.colorsUsed);
        PutU32(header, 0);
        // The fields before this point fill 40 bytes, so the masks start at byte 40 of the header,
        // which is byte 54 of the file. Masks written after a 40-byte header land at the same
        // place; they differ only in being counted inside headerSize or not.
        if (f.headerSize >= 52) {
            for (std::uint32_t mask : f.masks) {
                PutU32(header, mask);
            }
        }
    }
    // Pads long headers with zeros and cuts the block for short sizes: 124 leaves zeros after the
    // masks, 20 keeps half of the 40 bytes written. The minimum of 4 preserves the size field
    // itself when headerSize is 0.
    header.resize(std::max<std::size_t>(f.headerSize, 4), 0);
    if (f.headerSize < 52) {
        for (std::uint32_t mask : f.masks) {
            PutU32(header, mask);
        }
    }
    // 14 is the file header: 2 bytes of signature and three 4-byte fields. With a 40-byte info
    // header and no colours the pixels start at 54; with a full table of 256 four-byte colours
    // they start at 1078.
    const auto dataStart = static_cast<std::uint32_t>(14 + header.size() + f.colors.size());
    Bytes file = {'B', 'M'};
    PutU32(file, static_cast<std::uint32_t>(dataStart + f.pixels.size()));
    PutU32(file, 0);
    PutU32(file, f.pixelOffset.value_or(dataStart));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), f.colors.begin(), f.colors.end());
    file.insert(file.end(), f.pixels.begin(), f.pixels.end());
    return file;
}

// A colour table of 4-byte entries with the given (B, G, R) colours.
Bytes Colors(std::initializer_list<std::array<std::uint8_t, 3>> entries) {
    Bytes out;
    for (const auto& e : entries) {
        out.insert(out.end(), {e[0], e[1], e[2], 0});
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Looking at pictures.

// Blue, green, red of every pixel, top row first, after conversion to 24 bits.
Bytes TopDownBgr(const Bitmap& bitmap) {
    // The conversion works on a second Bitmap because it changes the format in place and the
    // argument is const. Tests can therefore still ask the original for its own format afterwards.
    Bitmap copy;
    copy.Assign(bitmap);
    copy.SetPixelFormat(PixelFormat::Rgb24);
    Bytes out;
    for (std::int32_t k = 0; k < copy.Height(); ++k) {
        const std::uint8_t* row = copy.RowPointer(k);
        // Copies 3 bytes per pixel and leaves the row padding out, so pixel x of row y sits at 3 *
        // (y * width + x) in the result. The slices in the tests below are computed from this.
        out.insert(out.end(), row, row + 3 * copy.Width());
    }
    return out;
}

// How many high bits of blue, green and red carry the picture. A 16-bit file holds fewer
// than 8 bits per channel, and decoders widen them differently; the high bits agree.
struct ChannelBits {
    int blue = 8;
    int green = 8;
    int red = 8;
};

// 64-bit FNV-1a over the high bits of every channel of TopDownBgr, so that a whole picture
// can be compared against one constant.
std::uint64_t PictureHash(const Bitmap& bitmap, ChannelBits bits = {}) {
    // Listed in the byte order of TopDownBgr, so that i % 3 finds the right channel. With 5 bits
    // the shift is 3: a full channel widened to 248 by one decoder and to 255 by another becomes
    // 31 either way.
    const int shifts[3] = {8 - bits.blue, 8 - bits.green, 8 - bits.red};
    const Bytes bgr = TopDownBgr(bitmap);
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i < bgr.size(); ++i) {
        // The product wraps modulo 2^64, which is defined for unsigned numbers and part of the
        // algorithm. Width and height do not enter the hash, so two pictures of different shape
        // with the same byte sequence get the same value.
        hash = (hash ^ (bgr[i] >> shifts[i % 3])) * 0x100000001B3u;
    }
    return hash;
}

// GoogleTest builds a new fixture object for each test and each parameter, so every one starts
// with a folder of its own and may use plain names such as "in.bmp".
class BmpFileTest : public ::testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return dir_ / name; }

    std::string WriteFile(const std::string& name, const Bytes& bytes) const {
        const std::string path = PathOf(name);
        test::WriteFileBytes(path, bytes);
        return path;
    }

    // Goes through a real file because LoadBmpFile takes a path. The name is the same in each
    // call, and an error from the load leaves as an exception, which makes the calling test fail.
    Bitmap LoadBytes(const Bytes& bytes) const {
        Bitmap bitmap;
        bitmap.LoadBmpFile(WriteFile("in.bmp", bytes));
        return bitmap;
    }

    test::TempFolder dir_;
};

// A picture whose every byte tells its position: B = 10 * row + column, G = 100 + B, R = 200.
Bitmap NumberedPicture(std::int32_t width, std::int32_t height) {
    // Writing 3 bytes per pixel relies on a new Bitmap holding 24-bit pixels. Blue is unique only
    // up to 10 columns and while 10 * row + column stays below 256; beyond that the cast wraps, as
    // in the 101 x 67 picture, where row 66, column 100 gives 760 and is stored as 248.
    Bitmap bitmap;
    bitmap.SetSize(width, height);
    for (std::int32_t k = 0; k < height; ++k) {
        std::uint8_t* row = bitmap.RowPointer(k);
        for (std::int32_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(10 * k + x);
            row[3 * x + 1] = static_cast<std::uint8_t>(100 + 10 * k + x);
            row[3 * x + 2] = 200;
        }
    }
    return bitmap;
}

// ---------------------------------------------------------------------------------------
// Saving

TEST_F(BmpFileTest, OnePixelGivesTheExact58ByteFile) {
    Bitmap bitmap;
    bitmap.SetSize(1, 1);
    std::uint8_t* pixel = bitmap.RowPointer(0);
    pixel[0] = 1;
    pixel[1] = 2;
    pixel[2] = 3;
    bitmap.SaveBmpFile(PathOf("one.bmp"));
    // Read low byte first: 0x3A is the file size 58, 0x36 the pixel offset 54, 0x28 the info
    // header size 40, then width 1, height 1, one plane, 0x18 for 24 bits, no compression and an
    // image size of 4. The last four bytes are the pixel and one byte of padding.
    const Bytes expected = {0x42, 0x4D, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00,
                            0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                            0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00};
    EXPECT_EQ(test::ReadFileBytes(PathOf("one.bmp")), expected);
}

// The parameter pairs a width in pixels with the length of its row in the file: 3 bytes per pixel,
// rounded up to a multiple of 4.
class SavedRowWidth : public BmpFileTest,
                      public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(SavedRowWidth, RowsArePaddedWithZerosAndReadBack) {
    const auto [width, rowBytes] = GetParam();
    const Bitmap picture = NumberedPicture(width, 2);
    picture.SaveBmpFile(PathOf("rows.bmp"));
    const Bytes file = test::ReadFileBytes(PathOf("rows.bmp"));
    // An assertion that ends the test, because the lines after it index into the file by fixed
    // offsets.
    ASSERT_EQ(file.size(), 54u + 2 * rowBytes);
    // Two bytes of each 4-byte field are enough here, since the largest file, for width 5, has 54
    // + 2 * 16 = 86 bytes.
    EXPECT_EQ(file[2] | (file[3] << 8), 54 + 2 * rowBytes);  // file size field
    EXPECT_EQ(file[34] | (file[35] << 8), 2 * rowBytes);     // image size field
    // The first row in the file is the bottom row (row 1).
    EXPECT_EQ(file[54], 10);
    // Width 1 checks one byte per row, width 2 checks two, width 3 checks three. For width 4 the
    // 12 bytes need no padding and the loop does not run.
    for (int pad = 3 * width; pad < rowBytes; ++pad) {
        EXPECT_EQ(file[54 + pad], 0);
        EXPECT_EQ(file[54 + rowBytes + pad], 0);
    }
    Bitmap loaded;
    loaded.LoadBmpFile(PathOf("rows.bmp"));
    EXPECT_EQ(loaded.Format(), PixelFormat::Rgb24);
    EXPECT_EQ(TopDownBgr(loaded), TopDownBgr(picture));
}

// The widths cover each possible amount of padding: 1, 2, 3, 0 and again 1 byte.
INSTANTIATE_TEST_SUITE_P(Widths, SavedRowWidth,
                         ::testing::Values(std::pair{1, 4}, std::pair{2, 8}, std::pair{3, 12},
                                           std::pair{4, 12}, std::pair{5, 16}));

TEST_F(BmpFileTest, BitmapWithoutPixelsGivesEmptyFileEvenOverAnExistingOne) {
    for (auto [width, height] : {std::pair{0, 0}, {0, 5}, {7, 0}}) {
        // The old 100 bytes are there so that a save which merely skipped writing would be
        // noticed. One zero dimension is enough to count as having no pixels, hence 0 x 5 and 7 x
        // 0.
        WriteFile("empty.bmp", Bytes(100, 0xAB));
        Bitmap bitmap;
        bitmap.SetSize(width, height);
        bitmap.SaveBmpFile(PathOf("empty.bmp"));
        EXPECT_TRUE(fs::exists(PathOf("empty.bmp")));
        EXPECT_EQ(fs::file_size(PathOf("empty.bmp")), 0u) << width << "x" << height;
    }
}

TEST_F(BmpFileTest, SavingReplacesAnExistingFileAndLeavesNoTemporary) {
    NumberedPicture(9, 9).SaveBmpFile(PathOf("out.bmp"));
    // The second picture is smaller on purpose. The first file has 54 + 9 * 28 = 306 bytes, the
    // second 54 + 8 = 62, so a tail left from the first would show in the size. The folder must
    // then hold a single name, which rules out a leftover helper file.
    NumberedPicture(2, 1).SaveBmpFile(PathOf("out.bmp"));
    EXPECT_EQ(fs::file_size(PathOf("out.bmp")), 54u + 8);
    EXPECT_EQ(dir_.Names().size(), 1u);
}

TEST_F(BmpFileTest, SavingIntoAMissingFolderNamesTheFile) {
    // The folder "missing" is not created, so the save fails at creating the file. The message has
    // to carry the full path and the reason given by the system.
    const std::string path = PathOf("missing/out.bmp");
    EXPECT_EQ(ErrorMessageOf([&] { NumberedPicture(1, 1).SaveBmpFile(path); }),
              "Cannot create file \"" + path + "\". No such file or directory");
}

TEST_F(BmpFileTest, OtherFormatsAreSavedAs24BitPictures) {
    Bitmap indexed;
    indexed.SetPixelFormat(PixelFormat::Indexed8);
    indexed.SetSize(2, 1);
    // Entries are blue, green, red and a spare byte. The indices 1 and 0 set below must therefore
    // be saved as 4, 5, 6 and then 1, 2, 3, followed by two bytes that pad the row to 8.
    indexed.ColorTable() = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    indexed.RowPointer(0)[0] = 1;
    indexed.RowPointer(0)[1] = 0;
    indexed.SaveBmpFile(PathOf("indexed.bmp"));
    const Bytes file = test::ReadFileBytes(PathOf("indexed.bmp"));
    ASSERT_EQ(file.size(), 54u + 8);
    // Byte 28 is the low byte of the depth field: 14 bytes of file header plus 14 into the info
    // header.
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{4, 5, 6, 1, 2, 3, 0, 0}));
    EXPECT_EQ(indexed.Format(), PixelFormat::Indexed8);  // the saved Bitmap is unchanged
}

// ---------------------------------------------------------------------------------------
// Loading well-formed files

TEST_F(BmpFileTest, ZeroByteFileGivesAnEmptyBitmap) {
    // Starts from a real picture so that the load has to clear it. An empty file is also what
    // SaveBmpFile writes for a bitmap without pixels, so the two operations mirror each other.
    Bitmap bitmap = NumberedPicture(3, 3);
    bitmap.LoadBmpFile(WriteFile("zero.bmp", {}));
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_TRUE(bitmap.Empty());
}

TEST_F(BmpFileTest, MissingFileNamesTheFileAndTheReason) {
    const std::string path = PathOf("nothing.bmp");
    Bitmap bitmap;
    EXPECT_EQ(ErrorMessageOf([&] { bitmap.LoadBmpFile(path); }),
              "Cannot open file \"" + path + "\". No such file or directory");
}

TEST_F(BmpFileTest, CutShortBottomUpFileHasBlackTopRows) {
    NumberedPicture(3, 4).SaveBmpFile(PathOf("full.bmp"));
    Bytes file = test::ReadFileBytes(PathOf("full.bmp"));
    // Leaves 83 of the 102 bytes. Rows take 9 bytes plus 3 of padding, and the header still
    // announces all four rows, so the reader can notice the loss only by running out of data.
    file.resize(54 + 2 * 12 + 5);  // two rows and a bit of the third
    const Bitmap bitmap = LoadBytes(file);
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 4);
    const Bytes expected = TopDownBgr(NumberedPicture(3, 4));
    // Without padding each row takes 9 bytes here, so row 1 starts at 9, row 2 at 18, and the part
    // of row 1 that was in the file ends at 9 + 5 = 14.
    const Bytes got = TopDownBgr(bitmap);
    // Rows 3 and 2 were in the file, row 1 has its first 5 bytes, row 0 is black.
    EXPECT_EQ(Bytes(got.begin() + 18, got.end()), Bytes(expected.begin() + 18, expected.end()));
    EXPECT_EQ(Bytes(got.begin() + 9, got.begin() + 14),
              Bytes(expected.begin() + 9, expected.begin() + 14));
    EXPECT_EQ(Bytes(got.begin() + 14, got.begin() + 18), Bytes(4, 0));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 9), Bytes(9, 0));
}

TEST_F(BmpFileTest, CutShortTopDownFileHasBlackBottomRows) {
    // One 8-bit pixel fills a row of 4 bytes, so the 5 bytes hold row 0 and the single pixel of
    // row 1. Row 2 gets index 0, which looks black because entry 0 of this table is black.
    const Bitmap bitmap = LoadBytes(BuildBmp({.width = 1,
                                              .height = -3,
                                              .bitsPerPixel = 8,
                                              .colorsUsed = 2,
                                              .colors = Colors({{0, 0, 0}, {9, 9, 9}}),
                                              .pixels = {1, 0, 0, 0, 1}}));
    ASSERT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(TopDownBgr(bitmap), (Bytes{9, 9, 9, 9, 9, 9, 0, 0, 0}));
}

// Each depth and header form for one 2 x 2 picture:
//   top row: blue, white     bottom row: red, black
const Bytes kBlueWhiteRedBlack = {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0};

// The format is the one the Bitmap should have right after loading: the reader keeps the depth of
// the file and does not turn everything into 24 bits.
struct LoadCase {
    const char* name;
    BmpFields fields;
    PixelFormat format;
};

class LoadsPicture : public BmpFileTest, public ::testing::WithParamInterface<LoadCase> {};

// The format is asked of the loaded bitmap itself, as TopDownBgr converts to 24 bits and would
// hide a wrong one. All forms then have to yield the same twelve bytes.
TEST_P(LoadsPicture, InEveryForm) {
    const Bitmap bitmap = LoadBytes(BuildBmp(GetParam().fields));
    EXPECT_EQ(bitmap.Format(), GetParam().format);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(TopDownBgr(bitmap), kBlueWhiteRedBlack);
}

// Index 0 is black, 1 red, 2 blue and 3 white. The indexed cases thus store 1, 0 for the bottom
// row and 2, 3 for the top row.
const Bytes kFourColors = Colors({{0, 0, 0}, {0, 0, 255}, {255, 0, 0}, {255, 255, 255}});

// A colour count of 0 at 8 bits means 256 entries, so a file that leaves the field at 0 has to
// bring all 1024 bytes; the entries after the given ones are black.
Bytes FullTable(Bytes colors) {
    colors.resize(4 * 256, 0);
    return colors;
}

// The spare byte of 32-bit pixels is 7 or 9 to show that it is ignored. In the V5 case red is the
// mask 0xFF000000, so the file bytes 0, 0, 0, 255 are a red pixel. At 16 bits 0x7C00 is red in
// 5-5-5 and 0xF800 in 5-6-5. In the rle8 data 1, 1 and 1, 0 put one pixel each, 0, 0 ends the
// line, 1, 2 and 1, 3 fill the top row and 0, 1 ends the bitmap.
INSTANTIATE_TEST_SUITE_P(
    Forms, LoadsPicture,
    ::testing::Values(
        LoadCase{"rgb24",
                 {.width = 2,
                  .height = 2,
                  .pixels = {0, 0, 255, 0, 0, 0, 0, 0,  //
                             255, 0, 0, 255, 255, 255, 0, 0}},
                 PixelFormat::Rgb24},
        LoadCase{"rgb24topdown",
                 {.width = 2,
                  .height = -2,
                  .pixels = {255, 0, 0, 255, 255, 255, 0, 0,  //
                             0, 0, 255, 0, 0, 0, 0, 0}},
                 PixelFormat::Rgb24},
        LoadCase{"rgb32",
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 32,
                  .pixels = {0, 0, 255, 7, 0, 0, 0, 7, 255, 0, 0, 7, 255, 255, 255, 7}},
                 PixelFormat::Rgb32},
        LoadCase{"rgb32bitfields",  // R in the low byte, G, B, then X
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 32,
                  .compression = 3,
                  .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
                  .pixels = {255, 0, 0, 9, 0, 0, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9}},
                 PixelFormat::Rgb32},
        LoadCase{"rgb32bitfieldsV5",
                 {.headerSize = 124,
                  .width = 2,
                  .height = 2,
                  .bitsPerPixel = 32,
                  .compression = 3,
                  .masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF},
                  .pixels = {0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255}},
                 PixelFormat::Rgb32},
        LoadCase{"rgb16",  // 5-5-5 without masks
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 16,
                  .pixels = {0x00, 0x7C, 0x00, 0x00, 0x1F, 0x00, 0xFF, 0x7F}},
                 PixelFormat::Masked16},
        LoadCase{"rgb16-565",
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 16,
                  .compression = 3,
                  .masks = {0xF800, 0x07E0, 0x001F},
                  .pixels = {0x00, 0xF8, 0x00, 0x00, 0x1F, 0x00, 0xFF, 0xFF}},
                 PixelFormat::Masked16},
        LoadCase{"rgb16-565-V4",
                 {.headerSize = 108,
                  .width = 2,
                  .height = 2,
                  .bitsPerPixel = 16,
                  .compression = 3,
                  .masks = {0xF800, 0x07E0, 0x001F},
                  .pixels = {0x00, 0xF8, 0x00, 0x00, 0x1F, 0x00, 0xFF, 0xFF}},
                 PixelFormat::Masked16},
        LoadCase{"pal8",  // a full table of 2^8 entries
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 8,
                  .colors = FullTable(kFourColors),
                  .pixels = {1, 0, 0, 0, 2, 3, 0, 0}},
                 PixelFormat::Indexed8},
        LoadCase{"pal8colorsused",
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 8,
                  .colorsUsed = 4,
                  .colors = kFourColors,
                  .pixels = {1, 0, 0, 0, 2, 3, 0, 0}},
                 PixelFormat::Indexed8},
        LoadCase{"pal8v5",
                 {.headerSize = 124,
                  .width = 2,
                  .height = 2,
                  .bitsPerPixel = 8,
                  .colorsUsed = 4,
                  .colors = kFourColors,
                  .pixels = {1, 0, 0, 0, 2, 3, 0, 0}},
                 PixelFormat::Indexed8},
        LoadCase{"pal4",
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 4,
                  .colorsUsed = 4,
                  .colors = kFourColors,
                  .pixels = {0x10, 0, 0, 0, 0x23, 0, 0, 0}},
                 PixelFormat::Indexed4},
        LoadCase{"os2core",  // 12-byte header, 3-byte colours, table of 2^8 entries
                 {.headerSize = 12,
                  .width = 2,
                  .height = 2,
                  .bitsPerPixel = 8,
                  .colors =
                      [] {
                          // Entries have no spare byte in this form. The short header cannot state
                          // a colour count, so the table takes its full 3 * 256 = 768 bytes.
                          Bytes table = {0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 255};
                          table.resize(3 * 256, 0);
                          return table;
                      }(),
                  .pixels = {1, 0, 0, 0, 2, 3, 0, 0}},
                 PixelFormat::Indexed8},
        LoadCase{"rle8",  // encoded and absolute runs, end of line, end of bitmap
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 8,
                  .compression = 1,
                  .colorsUsed = 4,
                  .colors = kFourColors,
                  .pixels = {1, 1, 1, 0, 0, 0, 1, 2, 1, 3, 0, 1}},
                 PixelFormat::Indexed8},
        LoadCase{"rle4",
                 {.width = 2,
                  .height = 2,
                  .bitsPerPixel = 4,
                  .compression = 2,
                  .colorsUsed = 4,
                  .colors = kFourColors,
                  .pixels = {2, 0x10, 0, 0, 2, 0x23, 0, 1}},
                 PixelFormat::Indexed4},
        LoadCase{"gapbeforepixels",  // the offset field leads past 4 unused bytes
                 {.width = 2,
                  .height = 2,
                  .pixelOffset = 54 + 4,
                  .pixels = {0xEE, 0xEE, 0xEE, 0xEE,  //
                             0,    0,    255,  0,    0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}},
                 PixelFormat::Rgb24}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in the name of a case, so
        // "rgb16-565" becomes "rgb16_565". Names must also stay different from each other after
        // the change.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(BmpFileTest, OneBitPixelsTakeTheHighBitFirst) {
    // 0xA0 is 1010 0000 and sets pixels 0 and 2; 0x40 is 0100 0000 and sets the second pixel of
    // the next byte, 8 + 1 = 9. Ten pixels need 2 bytes, padded to 4, and one bit per pixel
    // implies a table of two entries.
    const Bitmap bitmap = LoadBytes(BuildBmp({.width = 10,
                                              .height = 1,
                                              .bitsPerPixel = 1,
                                              .colors = Colors({{0, 0, 0}, {255, 255, 255}}),
                                              .pixels = {0xA0, 0x40, 0, 0}}));
    EXPECT_EQ(bitmap.Format(), PixelFormat::Indexed1);
    const Bytes got = TopDownBgr(bitmap);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(got[3 * x], (x == 0 || x == 2 || x == 9) ? 255 : 0) << x;
    }
}

TEST_F(BmpFileTest, SixteenBitPicturesKeepTheFileMasks) {
    // Both files are a single pixel of 2 bytes, padded to 4. Without masks in the file the reader
    // has to supply 5-5-5 itself; the values are listed as red, green, blue.
    const Bitmap plain = LoadBytes(BuildBmp({.bitsPerPixel = 16, .pixels = {0, 0, 0, 0}}));
    EXPECT_EQ(plain.Masks(), (ChannelMasks{0x7C00, 0x03E0, 0x001F}));
    const Bitmap masked = LoadBytes(BuildBmp({.bitsPerPixel = 16,
                                              .compression = 3,
                                              .masks = {0xF800, 0x07E0, 0x001F},
                                              .pixels = {0, 0, 0, 0}}));
    EXPECT_EQ(masked.Masks(), (ChannelMasks{0xF800, 0x07E0, 0x001F}));
}

TEST_F(BmpFileTest, IndexedPicturesKeepTheirColorTable) {
    const Bitmap bitmap = LoadBytes(BuildBmp({.width = 2,
                                              .height = 2,
                                              .bitsPerPixel = 4,
                                              .colorsUsed = 4,
                                              .colors = kFourColors,
                                              .pixels = {0x10, 0, 0, 0, 0x23, 0, 0, 0}}));
    // Stops the test when the size is wrong, since entry 2 is read next.
    ASSERT_EQ(bitmap.ColorTable().size(), 4u);
    EXPECT_EQ(bitmap.ColorTable()[2], (ColorEntry{255, 0, 0, 0}));
    // Row 0 is the top row, which comes second in the file. Two 4-bit pixels stay packed in one
    // byte, with the left pixel in the high half.
    EXPECT_EQ(bitmap.RowPointer(0)[0], 0x23);
}

// ---------------------------------------------------------------------------------------
// Loading malformed and hostile files

struct FailureCase {
    const char* name;
    Bytes file;
    std::string message;
};

// Cuts a well-formed file inside one of its parts. The size is expected to be smaller than the
// file; a larger one would append zeros instead.
Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The position must lie inside the file, as the index is not checked.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// Overwrites four bytes, low byte first as PutU32 writes them. All four positions must already
// exist.
Bytes WithU32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// 1086 bytes long: 54 of headers, 1024 of colours and 8 of pixels. The colour table ends at 1078,
// so a cut at 1054 falls 24 bytes short of it.
const Bytes kPal8File = BuildBmp({.width = 2,
                                  .height = 2,
                                  .bitsPerPixel = 8,
                                  .colors = Bytes(4 * 256, 0),
                                  .pixels = Bytes(8, 0)});

class RefusesFile : public BmpFileTest, public ::testing::WithParamInterface<FailureCase> {};

// The bitmap holds a picture before the load, because a refused file must change nothing: size and
// pixels have to be those from before the call. The reader therefore may not touch the bitmap
// until it can no longer fail.
TEST_P(RefusesFile, WithItsMessageAndKeepsThePreviousPicture) {
    const Bitmap previous = NumberedPicture(3, 2);
    Bitmap bitmap;
    bitmap.Assign(previous);
    const std::string path = WriteFile("bad.bmp", GetParam().file);
    EXPECT_EQ(ErrorMessageOf([&] { bitmap.LoadBmpFile(path); }), GetParam().message);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(TopDownBgr(bitmap), TopDownBgr(previous));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusesFile,
    ::testing::Values(
        FailureCase{"NotBM", WithByte(BuildBmp({}), 1, 'A'), kNotValid},
        FailureCase{"Planes2", BuildBmp({.planes = 2}), kNotValid},
        FailureCase{"OS2Planes0", BuildBmp({.headerSize = 12, .planes = 0}), kNotValid},
        FailureCase{"HeaderSize20", BuildBmp({.headerSize = 20}), kNotValid},
        FailureCase{"HeaderSize0", BuildBmp({.headerSize = 0}), kNotValid},
        FailureCase{"Depth2", BuildBmp({.bitsPerPixel = 2}), kNotValid},
        FailureCase{"Depth30000", BuildBmp({.bitsPerPixel = 30000}), kNotValid},
        FailureCase{"Rle8At4Bits", BuildBmp({.bitsPerPixel = 4, .compression = 1}), kNotValid},
        FailureCase{"Rle4At8Bits", BuildBmp({.bitsPerPixel = 8, .compression = 2}), kNotValid},
        FailureCase{"BitFieldsAt24Bits", BuildBmp({.compression = 3, .masks = {1, 2, 4}}),
                    kNotValid},
        FailureCase{"JpegCompression", BuildBmp({.compression = 4}), kNotValid},
        FailureCase{"MostNegativeHeight", BuildBmp({.height = INT32_MIN}), kNotValid},
        FailureCase{"NegativeWidth", BuildBmp({.width = -1}), kNotValid},
        FailureCase{"EndsInFileHeader", Cut(BuildBmp({}), 9), kReadError},
        FailureCase{"EndsInInfoHeader", Cut(BuildBmp({}), 30), kReadError},
        FailureCase{"HeaderLongerThanFile", WithU32(BuildBmp({}), 14, 0xFFFFFFF0), kReadError},
        FailureCase{"EndsInMasks",
                    Cut(BuildBmp({.bitsPerPixel = 16, .compression = 3, .masks = {1, 2, 4}}), 60),
                    kReadError},
        FailureCase{"EndsInColorTable", Cut(kPal8File, 54 + 1000), kReadError},
        FailureCase{"ColorsUsedBeyondFile", BuildBmp({.bitsPerPixel = 8, .colorsUsed = 0x12345678}),
                    kReadError},
        FailureCase{"HugeSizeTinyFile", BuildBmp({.width = 3000000, .height = 2000000}), kNoMemory},
        FailureCase{"RowTooLongFor32Bits",
                    BuildBmp({.width = INT32_MAX, .height = 1, .bitsPerPixel = 32}), kNoMemory},
        FailureCase{"HugeRle",
                    BuildBmp({.width = 65535,
                              .height = -32768,
                              .bitsPerPixel = 8,
                              .compression = 1,
                              .colors = Bytes(1024, 0)}),
                    kNoMemory}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpFileTest, IndexPastTheColorTableReadsAsBlack) {
    // The table has entries 0 and 1. Index 2 is the first one past it and 255 the last possible,
    // so both ends of the missing range are tried.
    const Bitmap bitmap = LoadBytes(BuildBmp({.width = 3,
                                              .height = 1,
                                              .bitsPerPixel = 8,
                                              .colorsUsed = 2,
                                              .colors = Colors({{1, 1, 1}, {2, 2, 2}}),
                                              .pixels = {1, 2, 255, 0}}));
    EXPECT_EQ(TopDownBgr(bitmap), (Bytes{2, 2, 2, 0, 0, 0, 0, 0, 0}));
}

TEST_F(BmpFileTest, PixelOffsetPastTheEndGivesABlackPicture) {
    // The 16 bytes of 77 do exist in the file, right after the headers. They must not appear, as a
    // reader that ignored the offset would show them.
    const Bitmap bitmap = LoadBytes(
        BuildBmp({.width = 2, .height = 2, .pixelOffset = 0xFFFFFFF0, .pixels = Bytes(16, 77)}));
    EXPECT_EQ(TopDownBgr(bitmap), Bytes(12, 0));
}

TEST_F(BmpFileTest, PictureLargerThanTheFileLoadsAsCutShort) {
    // Only 3 of about 3000000 announced bytes are present. Unlike HugeSizeTinyFile, the picture
    // fits in memory, so it loads with the rest left black. The first file row is the bottom one,
    // hence row 999 holds the 5, 6, 7.
    const Bitmap bitmap = LoadBytes(BuildBmp({.width = 1000, .height = 1000, .pixels = {5, 6, 7}}));
    ASSERT_EQ(bitmap.Width(), 1000);
    ASSERT_EQ(bitmap.Height(), 1000);
    EXPECT_EQ(bitmap.RowPointer(999)[2], 7);
    EXPECT_EQ(bitmap.RowPointer(999)[3], 0);
    EXPECT_EQ(bitmap.RowPointer(0)[0], 0);
}

// The expected values are indices, not colours, so that a pixel never reached (0) can be told from
// one that was written.
struct RleCase {
    const char* name;
    Bytes data;
    Bytes topDownIndices;  // 3 x 2 picture, top row first
};

class RleEdges : public BmpFileTest, public ::testing::WithParamInterface<RleCase> {};

TEST_P(RleEdges, StopAtThePictureEdge) {
    // The 64 zero bytes are 16 black entries. Every index would look the same as a colour, which
    // is why the rows are read directly below and not through TopDownBgr.
    const Bitmap bitmap = LoadBytes(BuildBmp({.width = 3,
                                              .height = 2,
                                              .bitsPerPixel = 8,
                                              .compression = 1,
                                              .colorsUsed = 16,
                                              .colors = Bytes(64, 0),
                                              .pixels = GetParam().data}));
    ASSERT_EQ(bitmap.Format(), PixelFormat::Indexed8);
    const Bytes got = {bitmap.RowPointer(0)[0], bitmap.RowPointer(0)[1], bitmap.RowPointer(0)[2],
                       bitmap.RowPointer(1)[0], bitmap.RowPointer(1)[1], bitmap.RowPointer(1)[2]};
    EXPECT_EQ(got, GetParam().topDownIndices);
    EXPECT_EQ(bitmap.RowPointer(0)[3], 0);  // pad bytes untouched
    EXPECT_EQ(bitmap.RowPointer(1)[3], 0);
}

// Data starts in the bottom row. 200, 5 fills three pixels and drops the other 197; the next run
// waits for the 0, 0 that ends the line. The five literal bytes after 0, 5 are followed by one pad
// byte, which must be skipped for the 0, 0 to be recognised. In DeltaWithinThePicture the position
// after one pixel is column 1; the move by 1 and 1 leads to column 2 of the top row, where the 9
// lands. Data that simply ends keeps what was drawn so far and is not an error.
INSTANTIATE_TEST_SUITE_P(
    Runs, RleEdges,
    ::testing::Values(
        RleCase{"EncodedRunPastRow", {200, 5, 0, 0, 1, 6, 0, 1}, {6, 0, 0, 5, 5, 5}},
        RleCase{"AbsoluteRunPastRow", {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 1, 7}, {7, 0, 0, 1, 2, 3}},
        RleCase{
            "RowsPastThePicture", {3, 1, 0, 0, 3, 2, 0, 0, 3, 3, 0, 0, 3, 4}, {2, 2, 2, 1, 1, 1}},
        RleCase{"DeltaPastThePicture", {1, 1, 0, 2, 255, 255, 1, 2}, {0, 0, 0, 1, 0, 0}},
        RleCase{"DeltaWithinThePicture", {1, 1, 0, 2, 1, 1, 1, 9, 0, 1}, {0, 0, 9, 1, 0, 0}},
        RleCase{"AbsoluteRunCutByEndOfFile", {0, 6, 4, 5}, {0, 0, 0, 4, 5, 0}},
        RleCase{"DeltaCutByEndOfFile", {2, 3, 0, 2, 1}, {0, 0, 0, 3, 3, 0}},
        RleCase{"NoEndOfBitmap", {3, 8, 0, 0, 2, 9}, {9, 9, 0, 8, 8, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpFileTest, Rle4RunsAlternateNibblesAndStopAtTheEdge) {
    // The run asks for nine pixels of A, B, A, B and so on, but the row has three. The second byte
    // must be 0xA0: its high half is the third pixel, and its low half lies past the edge and
    // stays 0.
    const Bitmap bitmap = LoadBytes(BuildBmp({.width = 3,
                                              .height = 1,
                                              .bitsPerPixel = 4,
                                              .compression = 2,
                                              .colorsUsed = 16,
                                              .colors = Bytes(64, 0),
                                              .pixels = {9, 0xAB, 0, 1}}));
    EXPECT_EQ(bitmap.RowPointer(0)[0], 0xAB);
    EXPECT_EQ(bitmap.RowPointer(0)[1], 0xA0);
    EXPECT_EQ(bitmap.RowPointer(0)[2], 0);
}

// ---------------------------------------------------------------------------------------
// The public bmpsuite files

std::string TestDataPath(const std::string& name) {
    // Takes folders as well as files; the directory loops further down use it for both.
    return std::string(BRENVIK_TESTDATA_DIR) + "/" + name;
}

std::string CaseName(std::string path) {
    // Drops the first folder, so "bmpsuite/g/pal1.bmp" ends up as "g_pal1_bmp". Without a slash
    // find gives npos, and npos + 1 wraps to 0, which keeps the whole path.
    path = path.substr(path.find('/') + 1);
    for (char& c : path) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return path;
}

// The path is relative to the test data folder. The bit counts must be those the reference hash
// was computed with, as they change every byte that goes into it.
struct SuiteCase {
    const char* file;
    std::uint64_t referenceHash;  // PictureHash of the reference rendering
    ChannelBits bits = {};
};

class SuiteFile : public ::testing::TestWithParam<SuiteCase> {};

// A mismatch shows only two numbers. To find the pixel that differs, compare the output of
// TopDownBgr with the reference picture.
TEST_P(SuiteFile, MatchesTheReferenceRendering) {
    Bitmap bitmap;
    bitmap.LoadBmpFile(TestDataPath(GetParam().file));
    EXPECT_EQ(PictureHash(bitmap, GetParam().bits), GetParam().referenceHash);
}

// The hashes were taken once from the suite's reference PNGs (B, G, R of every pixel, top
// row first), so a file and every file sharing its reference carry the same value.
constexpr std::uint64_t kPal1 = 0x93CB10C47D28DB4Du;
constexpr std::uint64_t kPal4 = 0x0BD8EC6CC66E5211u;
constexpr std::uint64_t kPal8 = 0x811529B078C66AECu;
constexpr std::uint64_t kRgb24 = 0x02B2EB409FB10057u;
constexpr std::uint64_t kRgb16 = 0xABDA7E78190593A7u;      // high 5-5-5 bits
constexpr std::uint64_t kRgb16_565 = 0xE5C0FF7D8EACCF74u;  // high 5-6-5 bits
// Blue, green, red, in the order of the ChannelBits fields.
constexpr ChannelBits k555 = {5, 5, 5};
constexpr ChannelBits k565 = {5, 6, 5};

// Cases with the same constant must decode to the same picture although their files differ:
// run-length, top-down and plain forms of pal8, for example, or 24-bit and 32-bit ones. The 16-bit
// cases also pass their channel widths, since their low bits depend on the decoder.
INSTANTIATE_TEST_SUITE_P(
    Good, SuiteFile,
    ::testing::Values(
        SuiteCase{"bmpsuite/g/pal1.bmp", kPal1}, SuiteCase{"bmpsuite/g/pal1wb.bmp", kPal1},
        SuiteCase{"bmpsuite/g/pal4.bmp", kPal4}, SuiteCase{"bmpsuite/g/pal4rle.bmp", kPal4},
        SuiteCase{"bmpsuite/g/pal8.bmp", kPal8}, SuiteCase{"bmpsuite/g/pal8os2.bmp", kPal8},
        SuiteCase{"bmpsuite/g/pal8rle.bmp", kPal8}, SuiteCase{"bmpsuite/g/pal8topdown.bmp", kPal8},
        SuiteCase{"bmpsuite/g/pal8v5.bmp", kPal8},
        SuiteCase{"bmpsuite/g/pal8gs.bmp", 0x13C463AF6D9A108Fu},
        SuiteCase{"bmpsuite/g/pal8w124.bmp", 0x02876FFAB9E1EA2Du},
        SuiteCase{"bmpsuite/g/pal8w126.bmp", 0x890B560482769DA5u},
        SuiteCase{"bmpsuite/g/rgb16.bmp", kRgb16, k555},
        SuiteCase{"bmpsuite/g/rgb16-565.bmp", kRgb16_565, k565},
        SuiteCase{"bmpsuite/g/rgb16-565pal.bmp", kRgb16_565, k565},
        SuiteCase{"bmpsuite/g/rgb24.bmp", kRgb24}, SuiteCase{"bmpsuite/g/rgb32.bmp", kRgb24},
        SuiteCase{"bmpsuite/g/rgb32bf.bmp", kRgb24}),
    [](const auto& info) { return CaseName(info.param.file); });

// The counts {1, 3, 2} of the last case are blue, green, red, so the shifts are 7, 5 and 6 and
// just one bit of blue is compared.
INSTANTIATE_TEST_SUITE_P(
    Questionable, SuiteFile,
    ::testing::Values(SuiteCase{"bmpsuite/q/pal8offs.bmp", kPal8},
                      SuiteCase{"bmpsuite/q/pal8os2sp.bmp", kPal8},
                      SuiteCase{"bmpsuite/q/pal8os2v2.bmp", kPal8},
                      SuiteCase{"bmpsuite/q/pal8oversizepal.bmp", kPal8},
                      SuiteCase{"bmpsuite/q/rgb24largepal.bmp", kRgb24},
                      SuiteCase{"bmpsuite/q/rgb24prof.bmp", kRgb24},
                      SuiteCase{"bmpsuite/q/rgb24lprof.bmp", kRgb24},
                      SuiteCase{"bmpsuite/q/rgb32-xbgr.bmp", kRgb24},
                      SuiteCase{"bmpsuite/q/rgb32fakealpha.bmp", kRgb24},
                      SuiteCase{"bmpsuite/q/rgb16faketrns.bmp", kRgb16, k555},
                      SuiteCase{"bmpsuite/q/rgb16-231.bmp", 0xBC519823554A29B0u, {1, 3, 2}}),
    [](const auto& info) { return CaseName(info.param.file); });

// A hash is valid for one set of bit counts only, because the shift changes the bytes being
// hashed. The 5-5-5, 4-4-4 and 5-6-5 cases therefore need constants of their own.
constexpr std::uint64_t kSixBySix = 0x4C27AAAC55EC89E9u;
constexpr std::uint64_t kSixBySix555 = 0x29B74A8AB25C43E9u;
constexpr std::uint64_t kSixBySix444 = 0x28B822F7FBD11249u;
constexpr std::uint64_t kSixBySix565 = 0x64913B2041AA9269u;
constexpr ChannelBits k444 = {4, 4, 4};

// Several files appear in a plain and a top-down form with one expected hash. A row order mixed up
// in either form would make that pair disagree.
INSTANTIATE_TEST_SUITE_P(
    ImageRs, SuiteFile,
    ::testing::Values(SuiteCase{"image-rs/bmp/Core_1_Bit.bmp", 0x3EDCA65A4A1DFAC8u},
                      SuiteCase{"image-rs/bmp/Core_8_Bit.bmp", 0x046C0D2A1A7BE819u},
                      SuiteCase{"image-rs/bmp/Info_1_Bit.bmp", 0x583C2D27CE60AEA5u},
                      SuiteCase{"image-rs/bmp/Info_4_Bit.bmp", kSixBySix},
                      SuiteCase{"image-rs/bmp/Info_4_Bit_Top_Down.bmp", kSixBySix},
                      SuiteCase{"image-rs/bmp/Info_8_Bit.bmp", kSixBySix},
                      SuiteCase{"image-rs/bmp/Info_8_Bit_Top_Down.bmp", kSixBySix},
                      SuiteCase{"image-rs/bmp/Info_A8_R8_G8_B8.bmp", kSixBySix},
                      SuiteCase{"image-rs/bmp/Info_R8_G8_B8_Top_Down.bmp", kSixBySix},
                      SuiteCase{"image-rs/bmp/Info_X1_R5_G5_B5.bmp", kSixBySix555, k555},
                      SuiteCase{"image-rs/bmp/V3_A1_R5_G5_B5.bmp", kSixBySix555, k555},
                      SuiteCase{"image-rs/bmp/V3_A4_R4_G4_B4.bmp", kSixBySix444, k444},
                      SuiteCase{"image-rs/bmp/V3_A4_R4_G4_B4_Top_Down.bmp", kSixBySix444, k444},
                      SuiteCase{"image-rs/bmp/V3_R5_G6_B5.bmp", kSixBySix565, k565},
                      SuiteCase{"image-rs/bmp/V3_R5_G6_B5_Top_Down.bmp", kSixBySix565, k565},
                      SuiteCase{"image-rs/bmp/V3_X4_R4_G4_B4.bmp", kSixBySix444, k444},
                      SuiteCase{"image-rs/bmp/V3_X8_R8_G8_B8.bmp", kSixBySix},
                      SuiteCase{"image-rs/bmp/V3_X8_R8_G8_B8_Top_Down.bmp", kSixBySix},
                      SuiteCase{"image-rs/bmp/V4_A8_R8_G8_B8.bmp", 0x8134B1FFE5FECAF2u},
                      SuiteCase{"image-rs/bmp/V5_A1_R5_G5_B5.bmp", 0xA69FF9C72514F53Eu, k555}),
    [](const auto& info) { return CaseName(info.param.file); });

// Every questionable and bad file either loads or fails with one of the reader's own
// messages; none may crash or raise anything else.
TEST(SuiteFiles, QuestionableAndBadFilesLoadOrFailCleanly) {
    // Only the message is compared, so a file may move from one of these errors to another, or
    // start to load, without failing here.
    const std::vector<std::string> allowed = {kNotValid, kReadError, kNoMemory};
    for (const char* folder :
         {"bmpsuite/q", "bmpsuite/b", "image-rs/bmp-lenient", "image-rs/bmp-bad"}) {
        // The folders are listed at run time, so a file added to one of them is tested without an
        // entry in a table. An exception that is not an Error is not caught below; it ends the
        // whole test and the files after it are not tried.
        for (const auto& entry : fs::directory_iterator(TestDataPath(folder))) {
            Bitmap bitmap;
            try {
                bitmap.LoadBmpFile(entry.path().string());
                if (!bitmap.Empty()) {
                    // The result is dropped on purpose. The call converts the picture and walks
                    // through all its rows, and being inside the try block it is held to the same
                    // messages as the load.
                    TopDownBgr(bitmap);  // every pixel can be read
                }
            } catch (const Error& e) {
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), e.what()), allowed.end())
                    << entry.path() << ": " << e.what();
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Uncompressed 24-bit files read a band of rows at a time.

// Rows [first, end) as Bmp24Rows hands them (3 bytes a pixel), through a reader of its own;
// nothing when it does not take the file.
std::optional<std::vector<Bytes>> BandRows(const std::string& path, int first, int end) {
    // A new reader for each call means that a range cannot profit from anything an earlier one
    // left behind.
    std::unique_ptr<Bmp24Rows> reader = Bmp24Rows::Open(path);
    if (!reader) {
        return std::nullopt;
    }
    std::vector<Bytes> rows;
    // Widened before the multiplication, so that the product is not computed in int.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(reader->Width());
    // Each row is copied inside the callback, so the result does not depend on how long the
    // pointer stays valid. EXPECT is used because the ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    EXPECT_TRUE(reader->ReadRows(
        first, end, [&](const std::uint8_t* row) { rows.emplace_back(row, row + rowBytes); }));
    return rows;
}

// Every file taken gives, in two overlapping ranges read separately, the rows LoadBmpFile
// makes of it - cut short, with gaps, odd offsets and colour tables included.
TEST_F(BmpFileTest, BandReaderRowsAreThoseOfTheWholeFile) {
    NumberedPicture(3, 4).SaveBmpFile(PathOf("full.bmp"));
    Bytes cut = test::ReadFileBytes(PathOf("full.bmp"));
    // The same cut as in the bottom-up test above: two whole rows and 5 bytes of the third, which
    // leaves the upper rows partly or wholly black.
    cut.resize(54 + 2 * 12 + 5);
    NumberedPicture(101, 67).SaveBmpFile(PathOf("large.bmp"));
    std::vector<std::string> paths = {PathOf("full.bmp"), WriteFile("cut.bmp", cut),
                                      PathOf("large.bmp")};
    for (const char* folder : {"bmpsuite/g", "bmpsuite/q", "bmpsuite/b", "image-rs/bmp",
                               "image-rs/bmp-lenient", "image-rs/bmp-bad"}) {
        for (const auto& entry : fs::directory_iterator(TestDataPath(folder))) {
            paths.push_back(entry.path().string());
        }
    }
    int taken = 0;
    for (const std::string& path : paths) {
        std::unique_ptr<Bmp24Rows> reader = Bmp24Rows::Open(path);
        // Not taking a file is allowed here and only skips it; the count at the end keeps this
        // from hiding a reader that takes nothing.
        if (!reader) {
            continue;
        }
        ++taken;
        const int height = reader->Height();
        // For height 67 the ranges are [0, 34) and [31, 67), so rows 31 to 33 are read by both.
        // For heights below 4 the difference can be negative and is raised to 0, and the second
        // range then covers the whole picture.
        const int split = std::max(height / 2 - 2, 0);
        const auto top = BandRows(path, 0, height / 2 + 1);
        const auto bottom = BandRows(path, split, height);
        Bitmap whole;
        // An exception here fails the test, so a file the band reader takes has to be one that
        // LoadBmpFile accepts too.
        whole.LoadBmpFile(path);
        // Checked before the rows, because comparing 3 bytes per pixel makes sense only for this
        // format.
        ASSERT_EQ(whole.Format(), PixelFormat::Rgb24) << path;
        ASSERT_EQ(whole.Width(), reader->Width()) << path;
        ASSERT_EQ(whole.Height(), height) << path;
        for (int y = 0; y < height; ++y) {
            // The first range ends after row height / 2, so later rows come from the second one,
            // whose entry 0 is row split. With height 67, row 34 is entry 34 - 31 = 3.
            const Bytes& row = y <= height / 2 ? (*top)[y] : (*bottom)[y - split];
            const std::uint8_t* expected = whole.RowPointer(y);
            ASSERT_EQ(row, Bytes(expected, expected + 3 * whole.Width())) << path << " row " << y;
        }
    }
    // Without this floor the test would pass even if Open refused every path.
    EXPECT_GE(taken, 6);
}

TEST_F(BmpFileTest, BandReaderLeavesOtherFilesToTheWholeFileReader) {
    // A valid file of another depth, one without pixels, a wrong signature, an empty file and a
    // missing one must all give a null pointer and no exception. A caller can then turn to
    // LoadBmpFile, which reports the real reason.
    WriteFile(
        "pal8.bmp",
        BuildBmp(
            {.bitsPerPixel = 8, .colorsUsed = 1, .colors = {1, 2, 3, 0}, .pixels = {0, 0, 0, 0}}));
    WriteFile("no-pixels.bmp", BuildBmp({.width = 0, .height = 0}));
    WriteFile("not-a-bitmap.bmp", Bytes{'X', 'Y', 1, 2, 3});
    WriteFile("empty.bmp", Bytes{});
    for (const char* name :
         {"pal8.bmp", "no-pixels.bmp", "not-a-bitmap.bmp", "empty.bmp", "missing.bmp"}) {
        EXPECT_EQ(Bmp24Rows::Open(PathOf(name)), nullptr) << name;
    }
    // The counterpart to the loop: a plain 24-bit file has to be taken, so a reader that always
    // returned null would not pass.
    EXPECT_EQ(Bmp24Rows::Open(TestDataPath("bmpsuite/g/rgb24.bmp"))->Width(), 127);
}

}  // namespace
}  // namespace brenvik
