#pragma once

// TIFF files that store one upright picture in any of the eight orientations, in the layouts
// libtiff and the strip reader take different ways: for the TIFF reader's tests and the jobs'.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ImagingTestTools.h"

namespace brenvik::testing {

// 8-bit R, G, B samples, rows top to bottom.
struct RgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;

    std::uint8_t* Pixel(std::uint32_t x, std::uint32_t y) {
        return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
    }
    const std::uint8_t* Pixel(std::uint32_t x, std::uint32_t y) const {
        return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
    }
    friend bool operator==(const RgbPicture&, const RgbPicture&) = default;
};

// A picture with no symmetry: every pixel differs from its mirror images. Grey when asked.
inline RgbPicture UnevenPicture(std::uint32_t width, std::uint32_t height, bool grey = false) {
    RgbPicture picture{width, height, std::vector<std::uint8_t>(3 * width * height)};
    std::uint32_t seed = width * 131 + height;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture.Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245 + 12345;
                // a gradient that tells every side from the others, and some grain
                pixel[c] = static_cast<std::uint8_t>((x * 5 + y * 2 + (seed >> 16) % 16) % 256);
            }
            if (grey) {
                pixel[1] = pixel[2] = pixel[0];
            }
        }
    }
    return picture;
}

// The picture a TIFF file with Orientation tag `orientation` (1 to 8) stores for an upright
// picture, from the tag's definition: the side of the upright picture its row 0 lies along,
// and the side its column 0 lies along.
inline RgbPicture StoredForOrientation(const RgbPicture& upright, int orientation) {
    enum Side { kTop, kBottom, kLeft, kRight };
    struct RowAndColumn {
        Side row0;
        Side column0;
    };
    static constexpr RowAndColumn kSides[8] = {
        {kTop, kLeft}, {kTop, kRight}, {kBottom, kRight}, {kBottom, kLeft},
        {kLeft, kTop}, {kRight, kTop}, {kRight, kBottom}, {kLeft, kBottom}};
    const RowAndColumn sides = kSides[orientation - 1];
    const std::uint32_t w = upright.width;
    const std::uint32_t h = upright.height;
    const bool rowsAreRows = sides.row0 == kTop || sides.row0 == kBottom;
    RgbPicture stored{rowsAreRows ? w : h, rowsAreRows ? h : w, upright.rgb};
    // Line n counted in from a side, as an upright x or y.
    const auto place = [&](Side side, std::uint32_t n, std::uint32_t& x, std::uint32_t& y) {
        switch (side) {
            case kTop:
                y = n;
                break;
            case kBottom:
                y = h - 1 - n;
                break;
            case kLeft:
                x = n;
                break;
            case kRight:
                x = w - 1 - n;
                break;
        }
    };
    for (std::uint32_t r = 0; r < stored.height; ++r) {
        for (std::uint32_t c = 0; c < stored.width; ++c) {
            std::uint32_t x = 0;
            std::uint32_t y = 0;
            place(sides.row0, r, x, y);
            place(sides.column0, c, x, y);
            std::copy_n(upright.Pixel(x, y), 3, stored.Pixel(c, r));
        }
    }
    return stored;
}

// How a test TIFF is laid out. LzwStrips is what the strip reader streams; the others go to
// libtiff's RGBA interface, each through a reader of its own there.
enum class TiffLayout {
    LzwStrips,     // 8-bit RGB in strips of 5 rows, LZW with the horizontal predictor
    Tiles,         // 8-bit RGB in 16 x 16 tiles, uncompressed
    PlanarStrips,  // 8-bit R, G and B planes in strips of 4 rows
    Grey16Strips,  // 16-bit grey from the R samples (v * 257), Deflate
};

inline const char* NameOf(TiffLayout layout) {
    switch (layout) {
        case TiffLayout::LzwStrips:
            return "LzwStrips";
        case TiffLayout::Tiles:
            return "Tiles";
        case TiffLayout::PlanarStrips:
            return "PlanarStrips";
        case TiffLayout::Grey16Strips:
            return "Grey16Strips";
    }
    return "";
}

// A table of cases: every layout in every orientation from first to 8.
struct TiffTurn {
    TiffLayout layout;
    int orientation;
};

inline std::vector<TiffTurn> EveryLayoutTurned(int first) {
    std::vector<TiffTurn> cases;
    for (const TiffLayout layout : {TiffLayout::LzwStrips, TiffLayout::Tiles,
                                    TiffLayout::PlanarStrips, TiffLayout::Grey16Strips}) {
        for (int orientation = first; orientation <= 8; ++orientation) {
            cases.push_back({layout, orientation});
        }
    }
    return cases;
}

// Names the cases of such a table ("Tiles_6").
inline std::string TiffTurnName(const ::testing::TestParamInfo<TiffTurn>& info) {
    return std::string(NameOf(info.param.layout)) + "_" + std::to_string(info.param.orientation);
}

// Writes stored (rows as the file holds them) with the given Orientation tag.
inline void WriteTiffPicture(const std::string& path, const RgbPicture& stored, TiffLayout layout,
                             std::uint16_t orientation) {
    if (layout == TiffLayout::LzwStrips) {
        WriteRgbTiff(path, stored.width, stored.height, 5, COMPRESSION_LZW, PREDICTOR_HORIZONTAL,
                     orientation, [&](std::uint32_t y, std::vector<std::uint8_t>& row) {
                         std::copy_n(stored.Pixel(0, y), row.size(), row.begin());
                     });
        return;
    }
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const bool grey = layout == TiffLayout::Grey16Strips;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, stored.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, stored.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, grey ? 1 : 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, grey ? 16 : 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 layout == TiffLayout::PlanarStrips ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, grey ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    switch (layout) {
        case TiffLayout::Tiles: {
            constexpr std::uint32_t kTile = 16;
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
            std::vector<std::uint8_t> tile(3 * kTile * kTile);
            for (std::uint32_t top = 0; top < stored.height; top += kTile) {
                for (std::uint32_t left = 0; left < stored.width; left += kTile) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = top; y < std::min(top + kTile, stored.height); ++y) {
                        const std::uint32_t columns = std::min(kTile, stored.width - left);
                        std::copy_n(stored.Pixel(left, y), 3 * columns,
                                    tile.begin() + 3 * kTile * (y - top));
                    }
                    ASSERT_EQ(TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, 0),
                                                   tile.data(), static_cast<tmsize_t>(tile.size())),
                              static_cast<tmsize_t>(tile.size()));
                }
            }
            break;
        }
        case TiffLayout::PlanarStrips: {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
            std::vector<std::uint8_t> row(stored.width);
            for (std::uint16_t sample = 0; sample < 3; ++sample) {
                for (std::uint32_t y = 0; y < stored.height; ++y) {
                    for (std::uint32_t x = 0; x < stored.width; ++x) {
                        row[x] = stored.Pixel(x, y)[sample];
                    }
                    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, sample), 1);
                }
            }
            break;
        }
        default: {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 7);
            std::vector<std::uint16_t> row(stored.width);
            for (std::uint32_t y = 0; y < stored.height; ++y) {
                for (std::uint32_t x = 0; x < stored.width; ++x) {
                    row[x] = static_cast<std::uint16_t>(stored.Pixel(x, y)[0] * 257);
                }
                ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
            }
            break;
        }
    }
    TIFFClose(tiff);
}

}  // namespace brenvik::testing
