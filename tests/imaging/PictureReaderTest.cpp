// What every picture reader shares: compositing over white and rounding to 8 bits (the one
// public function against the readers' row conversions, over every 8-bit value and samples
// of every other depth), EXIF blocks in both stored forms, and DecodeToBitmap.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/PictureReader.h"
#include "imaging/PixelRows.h"
#include "support/PictureTestTools.h"

namespace brenvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Worked values pin the function on its own. The two tests below only compare it with the row
// conversions, so a mistake shared by both sides would show here alone.
TEST(CompositeOverWhite, KnownValues) {
    EXPECT_EQ(CompositeOverWhite(0, 0, 255), 255);    // transparent is white
    EXPECT_EQ(CompositeOverWhite(0, 255, 255), 0);    // opaque is the colour
    EXPECT_EQ(CompositeOverWhite(0, 128, 255), 127);  // 127.49
    EXPECT_EQ(CompositeOverWhite(0, 127, 255), 128);  // 128.0
    EXPECT_EQ(CompositeOverWhite(1023, 1023, 1023), 255);
    EXPECT_EQ(CompositeOverWhite(512, 1023, 1023), 128);  // 127.62
    EXPECT_EQ(CompositeOverWhite(2, 1023, 1023), 0);      // 0.499 -> 0
    EXPECT_EQ(CompositeOverWhite(3, 1023, 1023), 1);      // 0.748 -> 1
    // White over white stays white at any alpha, here about half.
    EXPECT_EQ(CompositeOverWhite(4095, 2048, 4095), 255);
    // Premultiplied: the stored colour is already c * a / max.
    EXPECT_EQ(CompositeOverWhite(64, 128, 255, true), 191);   // 64 + 127 = 191
    // 200 + (255 - 100) is 355, which does not fit 8 bits.
    EXPECT_EQ(CompositeOverWhite(200, 100, 255, true), 255);  // beyond its alpha: clamped
}

// The readers' constant-divisor conversions give what the public function gives.
template <std::uint32_t Max>
void ExpectRowsAgree(std::uint32_t step) {
    // A step that does not divide Max ends below it: 7 stops at 1022, 31 at 4092, 509 at 65152.
    for (std::uint32_t a = 0; a <= Max; a += step) {
        std::vector<std::uint16_t> rgba;
        for (std::uint32_t c = 0; c <= Max; c += step) {
            // The three colours follow different formulas, so swapped channels do not go
            // unnoticed. Colours above the alpha occur too, which takes the premultiplied case
            // through its clamp.
            rgba.insert(rgba.end(),
                        {static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(Max - c),
                         static_cast<std::uint16_t>(c / 2), static_cast<std::uint16_t>(a)});
        }
        const std::size_t width = rgba.size() / 4;
        for (const bool premultiplied : {false, true}) {
            Bytes row(3 * width);
            pixels::RgbaRowToBgr<Max>(rgba.data(), row.data(), width, premultiplied);
            for (std::size_t x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // Samples run R, G, B, A and the row's bytes B, G, R, so byte c comes from
                    // sample 2 - c: byte 0, blue, from sample 2.
                    ASSERT_EQ(row[3 * x + c],
                              CompositeOverWhite(rgba[4 * x + 2 - c], a, Max, premultiplied))
                        << "max " << Max << " a " << a << " x " << x;
                }
            }
        }
    }
}

TEST(CompositeOverWhite, AgreesWithTheReadersRowConversions) {
    ExpectRowsAgree<255>(1);  // every colour and alpha
    ExpectRowsAgree<1023>(7);
    ExpectRowsAgree<4095>(31);
    ExpectRowsAgree<65535>(509);
}

TEST(CompositeOverWhite, OpaqueRowsRoundAsFullAlpha) {
    std::vector<std::uint16_t> rgb;
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        rgb.push_back(static_cast<std::uint16_t>(v));
    }
    // 65536 values are 3 * 21845 + 1, so the last one, 65535, goes to leave whole pixels.
    rgb.resize(rgb.size() - rgb.size() % 3);
    Bytes row(rgb.size());
    pixels::RgbRowToBgr<65535>(rgb.data(), row.data(), rgb.size() / 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The index mirrors i within its pixel: bytes 3, 4 and 5 come from samples 5, 4 and 3.
        ASSERT_EQ(row[i], CompositeOverWhite(rgb[i - i % 3 + 2 - i % 3], 65535, 65535)) << i;
    }
}

TEST(TiffStructuredExif, TakesBothStoredForms) {
    const Bytes exif = testing::ExifWithOrientation(6);
    EXPECT_EQ(TiffStructuredExif(exif.data(), exif.size()), exif);
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), exif.begin(), exif.end());
    EXPECT_EQ(TiffStructuredExif(prefixed.data(), prefixed.size()), exif);
    const Bytes text = {'n', 'o', 't', ' ', 'E', 'X', 'I', 'F', '!', '!'};
    // Long enough for a TIFF header, but with neither the prefix nor a TIFF byte order mark.
    EXPECT_TRUE(TiffStructuredExif(text.data(), text.size()).empty());
    // Nine bytes are the six of the prefix and three more, short of the eight of a TIFF header.
    EXPECT_TRUE(TiffStructuredExif(prefixed.data(), 9).empty());
    EXPECT_TRUE(TiffStructuredExif(nullptr, 0).empty());
}

TEST(DecodeToBitmap, HoldsTheReadersRows) {
    auto reader = OpenPng(testing::TestDataPath("pngsuite/basn2c08.png"));
    const Bytes rows = testing::DecodedBgr(*reader);
    // A fresh reader, so that the test does not depend on reading one twice.
    auto again = OpenPng(testing::TestDataPath("pngsuite/basn2c08.png"));
    const Bitmap bitmap = DecodeToBitmap(*again);
    // These checks stop the test before the loop, which relies on 32 rows of 32 three-byte pixels.
    ASSERT_EQ(bitmap.Format(), PixelFormat::Rgb24);
    ASSERT_EQ(bitmap.Width(), 32);
    ASSERT_EQ(bitmap.Height(), 32);
    for (std::int32_t y = 0; y < 32; ++y) {
        // Each row is found through RowPointer, so the bitmap's row order and padding do not
        // matter; the reader's rows are packed, 96 bytes apart.
        EXPECT_TRUE(
            std::equal(bitmap.RowPointer(y), bitmap.RowPointer(y) + 96, rows.begin() + 96 * y));
    }
}

}  // namespace
}  // namespace brenvik
