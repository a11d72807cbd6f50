#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/LargeBlock.h"

namespace brenvik {

enum class PixelFormat { Indexed1, Indexed4, Indexed8, Masked16, Rgb24, Rgb32 };

int BitsPerPixel(PixelFormat format);

// One colour-table entry, in the byte order of a bitmap file: blue, green, red, reserved.
struct ColorEntry {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const ColorEntry&, const ColorEntry&) = default;
};

// Channel masks of a Masked16 picture: which bits of the little-endian 16-bit word hold
// each channel. The default is 5-5-5.
struct ChannelMasks {
    std::uint32_t red = 0x7C00;
    std::uint32_t green = 0x03E0;
    std::uint32_t blue = 0x001F;
    friend bool operator==(const ChannelMasks&, const ChannelMasks&) = default;
};

// Largest pixel block this program allocates. A lying header must not make a reader ask
// for tens of gigabytes; 1 GiB holds a 16384 x 16384 picture at 32 bits per pixel, far
// beyond any photograph a desktop resizer meets.
inline constexpr std::size_t kMaxPixelBlockBytes = std::size_t{1} << 30;

// The size of a picture in a file, read from its headers alone.
struct PictureSize {
    std::int32_t width = 0;  // as stored
    std::int32_t height = 0;
    int orientation = 1;  // the EXIF orientation the file gives its picture
};

// A rectangle of a picture: columns left..left + width - 1 and rows top..top + height - 1.
struct PictureRegion {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PictureRegion&, const PictureRegion&) = default;
};

// Largest source file read whole: no image this program reads can need more than the largest
// pixel block plus its headers; a larger file (or one that keeps growing) is refused.
inline constexpr std::size_t kMaxSourceFileBytes = kMaxPixelBlockBytes + (std::size_t{64} << 20);

// The in-memory raster: one contiguous pixel block, rows stored bottom-up, each row padded
// to a multiple of 4 bytes, pixels in blue-green-red order. Row 0 is the top row.
class Bitmap {
  public:
    Bitmap() = default;
    // A moved-from bitmap is empty in every respect: no pixels, size 0 x 0, no colour table.
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    // Copies are explicit (Assign): a picture may be tens of megabytes.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    PixelFormat Format() const { return format_; }
    // True when the bitmap holds no pixels (width or height is 0).
    bool Empty() const { return !pixels_; }

    // Converts the picture in place. Every format converts to Rgb24 and Rgb32; a bitmap
    // without pixels only records the new format.
    void SetPixelFormat(PixelFormat format);

    // The part of the old picture that fits stays at the top-left; every new pixel is
    // white; pad bytes are 0.
    void SetSize(std::int32_t width, std::int32_t height);
    void SetWidth(std::int32_t width) { SetSize(width, height_); }
    void SetHeight(std::int32_t height) { SetSize(width_, height); }

    // Bytes from one row to the next in memory order (the padded row length, S).
    std::int32_t BytesPerRow() const { return bytesPerRow_; }
    // Signed distance from row k to row k + 1: -S, because rows are stored bottom-up.
    std::ptrdiff_t RowStride() const { return -static_cast<std::ptrdiff_t>(bytesPerRow_); }
    std::uint8_t* RowPointer(std::int32_t row);
    const std::uint8_t* RowPointer(std::int32_t row) const;

    // The whole pixel block, bottom row first; nullptr when empty.
    std::uint8_t* PixelBlock() { return pixels_.get(); }
    const std::uint8_t* PixelBlock() const { return pixels_.get(); }
    std::size_t PixelBlockSize() const { return static_cast<std::size_t>(bytesPerRow_) * height_; }

    std::vector<ColorEntry>& ColorTable() { return colorTable_; }
    const std::vector<ColorEntry>& ColorTable() const { return colorTable_; }
    ChannelMasks& Masks() { return masks_; }
    const ChannelMasks& Masks() const { return masks_; }

    // This bitmap becomes an independent copy of the other.
    void Assign(const Bitmap& other);

    // Windows bitmap files (BmpFile.cpp).
    void LoadBmpFile(const std::string& path);
    void SaveBmpFile(const std::string& path) const;
    // The bytes of the file SaveBmpFile writes for a picture of these sides (at least 1).
    static std::uint64_t BmpFileBytes(std::int32_t width, std::int32_t height);

    // Padded row length for a width and format, or 0 when it would not fit in 32 bits.
    static std::int32_t RowBytesFor(std::int32_t width, PixelFormat format);

  private:
    void ConvertToRgb24();
    void ConvertToRgb32();
    void ReplaceBlock(std::int32_t width, std::int32_t height, PixelFormat format,
                      LargeBlockPtr pixels);

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t bytesPerRow_ = 0;
    PixelFormat format_ = PixelFormat::Rgb24;
    LargeBlockPtr pixels_;
    std::vector<ColorEntry> colorTable_;
    ChannelMasks masks_;
};

// The region of a picture (which must lie inside it) as an Rgb24 picture of its own.
Bitmap Cropped(const Bitmap& picture, const PictureRegion& region);

// Allocates an uninitialised pixel block of the given size (a large block, LargeBlock.h), or
// throws OutOfResourcesError when the size is above kMaxPixelBlockBytes or the system
// refuses.
LargeBlockPtr AllocatePixelBlock(std::size_t bytes);

// Widens an n-bit channel value to 8 bits by repeating its high bits below it, so that the
// largest n-bit value becomes 255 and 0 stays 0.
std::uint8_t WidenChannel(std::uint32_t value, int bits);

// Extracts the channel selected by mask from a packed word and widens it to 8 bits; a
// mask wider than 8 bits keeps its top 8 bits.
std::uint8_t ExtractChannel(std::uint32_t word, std::uint32_t mask);

}  // namespace brenvik
