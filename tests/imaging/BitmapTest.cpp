/*
 * Tests the bitmap's memory layout, its resizing, copying and moving, and its conversion to 24-bit
 * colour. Most tests set a format and size, write raw bytes through the row pointers and compare
 * whole rows, padding included. The order matters: the format is chosen while the bitmap has no
 * pixels, because a later change converts the existing ones. The last tests check the channel
 * arithmetic that masked formats depend on, by itself.
 */
#include "imaging/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Error.h"

namespace brenvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies one row including its pad bytes, so comparisons also cover what lies beyond the last
// pixel.
Bytes RowBytes(const Bitmap& bitmap, std::int32_t row) {
    const std::uint8_t* p = bitmap.RowPointer(row);
    return Bytes(p, p + bitmap.BytesPerRow());
}

TEST(Bitmap, RowsArePaddedToFourBytes) {
    // A new bitmap has 3 bytes per pixel: widths 1, 2 and 3 need 3, 6 and 9 bytes and are rounded
    // up to 4, 8 and 12. Width 4 needs exactly 12. The stride is negative because the next row
    // down lies earlier in memory.
    for (auto [width, stride] : {std::pair{1, 4}, {2, 8}, {3, 12}, {4, 12}}) {
        Bitmap bitmap;
        bitmap.SetSize(width, 2);
        EXPECT_EQ(bitmap.BytesPerRow(), stride) << width;
        EXPECT_EQ(bitmap.RowStride(), -stride);
    }
}

TEST(Bitmap, RowsOfEveryFormatArePaddedToFourBytes) {
    struct Case {
        PixelFormat format;
        std::int32_t width;
        std::int32_t stride;
    };
    // Bits are first rounded up to bytes, then to a multiple of four: 33 one-bit pixels take 5
    // bytes, 9 four-bit pixels also 5, and 3 sixteen-bit pixels 6, each padded to 8.
    for (const Case& c : {Case{PixelFormat::Indexed1, 33, 8}, Case{PixelFormat::Indexed4, 9, 8},
                          Case{PixelFormat::Indexed8, 5, 8}, Case{PixelFormat::Masked16, 3, 8},
                          Case{PixelFormat::Rgb32, 3, 12}}) {
        Bitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        bitmap.SetSize(c.width, 1);
        EXPECT_EQ(bitmap.BytesPerRow(), c.stride) << BitsPerPixel(c.format);
    }
}

TEST(Bitmap, RowsAreStoredBottomUp) {
    Bitmap bitmap;
    bitmap.SetSize(3, 4);
    EXPECT_EQ(bitmap.RowPointer(3), bitmap.PixelBlock());
    // With four rows, the top one starts three row lengths into the block and the bottom one at
    // its beginning.
    EXPECT_EQ(bitmap.RowPointer(0), bitmap.PixelBlock() + 3 * bitmap.BytesPerRow());
    EXPECT_EQ(bitmap.RowPointer(1) + bitmap.RowStride(), bitmap.RowPointer(2));
    EXPECT_THROW(bitmap.RowPointer(4), Error);
    EXPECT_THROW(bitmap.RowPointer(-1), Error);
}

TEST(Bitmap, RowOutsideThePictureIsRefusedWithItsMessage) {
    Bitmap bitmap;
    // A width of 0 keeps the height but gives no pixels, so even row 0 is out of range.
    bitmap.SetSize(0, 5);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 5);
    EXPECT_TRUE(bitmap.Empty());
    try {
        bitmap.RowPointer(0);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Scan line index out of range");
    }
}

TEST(Bitmap, NewPixelsAreWhiteAndPadBytesZero) {
    Bitmap bitmap;
    bitmap.SetSize(1, 1);
    EXPECT_EQ(RowBytes(bitmap, 0), (Bytes{255, 255, 255, 0}));
}

TEST(Bitmap, ResizingKeepsTheTopLeftAndWhitensTheRest) {
    Bitmap bitmap;
    bitmap.SetSize(2, 2);
    for (std::int32_t k = 0; k < 2; ++k) {
        // Six bytes are the two pixels of a row; its 2 pad bytes stay untouched.
        std::memset(bitmap.RowPointer(k), 10 * (k + 1), 6);  // row 0 all 10, row 1 all 20
    }
    bitmap.SetSize(3, 3);
    // Two kept pixels, one white one and three pad bytes make the 12 bytes of a three-pixel row.
    // The old pad bytes must not turn into pixel data.
    EXPECT_EQ(RowBytes(bitmap, 0), (Bytes{10, 10, 10, 10, 10, 10, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(RowBytes(bitmap, 1), (Bytes{20, 20, 20, 20, 20, 20, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(RowBytes(bitmap, 2), (Bytes{255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0}));
    bitmap.SetSize(1, 1);
    EXPECT_EQ(RowBytes(bitmap, 0), (Bytes{10, 10, 10, 0}));
}

TEST(Bitmap, ResizingAOneBitPictureKeepsItsLeftmostBits) {
    Bitmap bitmap;
    bitmap.SetPixelFormat(PixelFormat::Indexed1);
    bitmap.SetSize(3, 1);
    bitmap.RowPointer(0)[0] = 0x40;  // pixels 0 1 0
    bitmap.SetSize(10, 1);
    // The leftmost pixel is the highest bit: 0x40 is 01000000, and keeping its first three bits
    // and setting the rest gives 01011111. In the second byte the six bits past pixel 9 are set
    // too.
    EXPECT_EQ(bitmap.RowPointer(0)[0], 0x5F);  // 0 1 0 then white (1) bits
    EXPECT_EQ(bitmap.RowPointer(0)[1], 0xFF);
}

TEST(Bitmap, ImpossibleSizeIsRefusedAndKeepsThePicture) {
    Bitmap bitmap;
    bitmap.SetSize(2, 2);
    try {
        // Rows of 300,000 bytes times 100,000 rows would be 30 billion bytes, more than 32 bits
        // can count. The refusal must come before the old pixels are given up.
        bitmap.SetSize(100000, 100000);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Out of system resources");
    }
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.RowPointer(0)[0], 255);
}

TEST(Bitmap, AssignMakesAnIndependentCopy) {
    Bitmap original;
    original.SetPixelFormat(PixelFormat::Indexed8);
    original.SetSize(2, 2);
    original.ColorTable() = {{1, 2, 3, 0}};
    Bitmap copy;
    copy.Assign(original);
    // Changing the original after the copy would show through if the two shared pixels or colour
    // table.
    original.RowPointer(0)[0] = 0;
    original.ColorTable()[0].blue = 9;
    EXPECT_EQ(copy.Format(), PixelFormat::Indexed8);
    EXPECT_EQ(copy.Width(), 2);
    EXPECT_EQ(copy.Height(), 2);
    EXPECT_EQ(copy.RowPointer(0)[0], 255);
    EXPECT_EQ(copy.ColorTable()[0], (ColorEntry{1, 2, 3, 0}));
}

// A moved-from bitmap is empty in every respect, so nothing that asks it for its size (a
// memory budget, say) counts the picture twice.
TEST(Bitmap, MovingLeavesTheSourceEmptyInEveryRespect) {
    Bitmap source;
    source.SetPixelFormat(PixelFormat::Indexed8);
    source.SetSize(5, 3);
    source.ColorTable().resize(4);
    source.Masks().red = 1;
    // One move by construction and one by assignment, so both ways are checked. Reading the
    // moved-from objects below is intended.
    Bitmap target(std::move(source));
    Bitmap assigned;
    assigned = std::move(target);
    for (const Bitmap* moved : {&source, &target}) {
        EXPECT_TRUE(moved->Empty());
        EXPECT_EQ(moved->Width(), 0);
        EXPECT_EQ(moved->Height(), 0);
        EXPECT_EQ(moved->BytesPerRow(), 0);
        EXPECT_EQ(moved->PixelBlockSize(), 0u);
        EXPECT_EQ(moved->Format(), PixelFormat::Rgb24);
        EXPECT_TRUE(moved->ColorTable().empty());
        EXPECT_EQ(moved->Masks(), ChannelMasks{});
    }
    EXPECT_EQ(assigned.Width(), 5);
    // Five one-byte pixels are padded to 8 bytes, times 3 rows.
    EXPECT_EQ(assigned.PixelBlockSize(), 24u);
    EXPECT_EQ(assigned.ColorTable().size(), 4u);
    EXPECT_EQ(assigned.Masks().red, 1u);
}

TEST(Bitmap, FormatOfABitmapWithoutPixelsIsOnlyRecorded) {
    Bitmap bitmap;
    bitmap.SetPixelFormat(PixelFormat::Indexed4);
    EXPECT_EQ(bitmap.Format(), PixelFormat::Indexed4);
    EXPECT_TRUE(bitmap.Empty());
}

// One row of a picture in some format, and the B, G, R bytes it must become.
struct ConversionCase {
    const char* name;
    PixelFormat format;
    std::int32_t width;
    // Both byte lists leave out the padding; the test adds it to the expected row.
    Bytes row;
    Bytes bgr;
    std::vector<ColorEntry> colorTable = {};
    ChannelMasks masks = {};
};

class ConvertsToRgb24 : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertsToRgb24, EveryPixel) {
    const ConversionCase& c = GetParam();
    Bitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    bitmap.SetSize(c.width, 1);
    // Table, masks and pixels must be in place before the format changes, since the conversion
    // reads them. The format set above could not convert anything, as there were no pixels yet.
    bitmap.ColorTable() = c.colorTable;
    bitmap.Masks() = c.masks;
    std::memcpy(bitmap.RowPointer(0), c.row.data(), c.row.size());
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    EXPECT_EQ(bitmap.Format(), PixelFormat::Rgb24);
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), 1);
    Bytes expectedRow = c.bgr;
    // Three pixels give 9 bytes, filled up with zeros to the row length of 12.
    expectedRow.resize(static_cast<std::size_t>(bitmap.BytesPerRow()), 0);
    EXPECT_EQ(RowBytes(bitmap, 0), expectedRow);
}

// The entries hold blue, green, red and a fourth byte that does not reach the 24-bit result. Three
// entries make 3 the first index past the end.
const std::vector<ColorEntry> kTable = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};

// Packed pixels are read from the high end of a byte: 0x40 gives indexes 0, 1, 0, and 0x21 0x00
// gives 2, 1, 0. Sixteen-bit pixels are stored low byte first, so 0x01 0x40 is 0x4001, with red 16
// and blue 1. That case sets no masks and so also checks that 5-5-5 is the default.
INSTANTIATE_TEST_SUITE_P(
    Formats, ConvertsToRgb24,
    ::testing::Values(
        ConversionCase{
            "Indexed1", PixelFormat::Indexed1, 3, {0x40}, {1, 2, 3, 4, 5, 6, 1, 2, 3}, kTable},
        ConversionCase{"Indexed4",
                       PixelFormat::Indexed4,
                       3,
                       {0x21, 0x00},
                       {7, 8, 9, 4, 5, 6, 1, 2, 3},
                       kTable},
        ConversionCase{"Indexed8", PixelFormat::Indexed8, 2, {2, 0}, {7, 8, 9, 1, 2, 3}, kTable},
        ConversionCase{"IndexPastTheTableIsBlack",
                       PixelFormat::Indexed8,
                       2,
                       {3, 255},
                       {0, 0, 0, 0, 0, 0},
                       kTable},
        // 5-bit values 31, 16, 1 become 255, 132 (10000100), 8 (00001000).
        ConversionCase{"Masked555",
                       PixelFormat::Masked16,
                       2,
                       {0xFF, 0x7F, 0x01, 0x40},
                       {255, 255, 255, 8, 0, 132}},
        // 6-bit green 32 becomes 130 (10000010), 1 becomes 4.
        ConversionCase{"Masked565",
                       PixelFormat::Masked16,
                       2,
                       {0x00, 0x04, 0x20, 0x00},
                       {0, 130, 0, 0, 4, 0},
                       {},
                       ChannelMasks{0xF800, 0x07E0, 0x001F}},
        ConversionCase{"Rgb32IgnoresTheFourthByte",
                       PixelFormat::Rgb32,
                       3,
                       {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255},
                       {1, 2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WidenChannel, RepeatsTheHighBits) {
    struct Case {
        std::uint32_t value;
        int bits;
        std::uint8_t widened;
    };
    // The value's bits are repeated until eight are filled: 5 in 3 bits is 101 and becomes
    // 10110110, 182. That maps 0 to 0 and the largest value to 255. Values wider than 8 bits lose
    // their low bits: 0x200 of 10 bits becomes 128.
    for (const Case& c :
         {Case{0, 5, 0}, Case{31, 5, 255}, Case{16, 5, 132}, Case{15, 5, 123}, Case{1, 1, 255},
          Case{1, 2, 85}, Case{2, 2, 170}, Case{5, 3, 182}, Case{63, 6, 255}, Case{32, 6, 130},
          Case{8, 4, 136}, Case{0xAB, 8, 0xAB}, Case{0x3FF, 10, 255}, Case{0x200, 10, 128}}) {
        EXPECT_EQ(WidenChannel(c.value, c.bits), c.widened) << c.value << "/" << c.bits;
    }
}

TEST(ExtractChannel, ShiftsAndWidensTheMaskedBits) {
    EXPECT_EQ(ExtractChannel(0x7C00, 0x7C00), 255);
    // The mask's lowest bit is bit 10, so 0x0400 shifts down to 1, and 00001 widens to 00001000,
    // 8.
    EXPECT_EQ(ExtractChannel(0x0400, 0x7C00), 8);
    // A mask without bits has no lowest bit to shift to; the channel is then 0 whatever the pixel
    // holds.
    EXPECT_EQ(ExtractChannel(0xFFFFFFFF, 0), 0);
    EXPECT_EQ(ExtractChannel(0x12345678, 0xFF000000), 0x12);
    EXPECT_EQ(ExtractChannel(0xFFC00000, 0xFFC00000), 255);  // 10 bits keep their top 8
}

}  // namespace
}  // namespace brenvik
