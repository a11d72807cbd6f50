#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace brenvik {

// Replaces libtiff's error and warning handlers by silent ones. Called once at start-up,
// before any TIFF file is opened.
void SilenceTiffMessages();

// Reads the first image of a TIFF file as an Rgb32 bitmap through libtiff's RGBA interface,
// as stored: row 0 is the first row of the file, whatever its Orientation tag says. The tag
// (274) takes the values and meanings of the EXIF orientation (Orientation.h; libtiff takes a
// value outside 1 to 8 as 1); orientation, when given, receives it, for the caller to turn the
// picture upright.
// Throws "Unable to open file '<path>'" when libtiff cannot open the file or the image has
// no pixels (width or height 0), and "Unable to create TBitmap buffer" when the bitmap
// cannot be had at the image's size. Parts libtiff cannot decode stay white.
Bitmap LoadTiffAsBitmap(const std::string& path, int* orientation = nullptr);

// The ICC profile (TIFFTAG_ICCPROFILE) of a TIFF file's first image; empty when it has none or
// libtiff cannot open the file (LoadTiffAsBitmap reports that).
std::vector<std::uint8_t> ReadTiffIccProfile(const std::string& path);

// The size of a TIFF file's first image as stored, and its Orientation tag, read without its
// pixels; nothing when the file cannot be opened.
std::optional<PictureSize> ReadTiffPictureSize(const std::string& path);

// The first image of a TIFF file that is stored plainly - strips of 8-bit R, G, B samples in
// one plane - read a few rows at a time instead of whole, rows as stored. Its rows hold
// exactly what LoadTiffAsBitmap draws for them, wherever every strip decodes.
class TiffRgbStrips {
  public:
    // Nothing when the file cannot be opened, its image is stored otherwise, or
    // LoadTiffAsBitmap would refuse its size: LoadTiffAsBitmap reads such files.
    static std::unique_ptr<TiffRgbStrips> Open(const std::string& path);
    ~TiffRgbStrips();
    TiffRgbStrips(const TiffRgbStrips&) = delete;
    TiffRgbStrips& operator=(const TiffRgbStrips&) = delete;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // The Orientation tag: how the rows as stored are turned to be seen upright.
    int Orientation() const { return orientation_; }
    // The memory a reader of this file holds while it reads: its strip buffer.
    std::size_t BufferBytes() const;

    // Decodes the strips holding rows [first, end) and hands each of those rows to row (3
    // bytes R, G, B per pixel, readable for kRowSlack bytes more), top row first. False,
    // having stopped, when a strip does not decode whole.
    static constexpr std::size_t kRowSlack = 64;
    bool ReadRows(std::int32_t first, std::int32_t end,
                  const std::function<void(const std::uint8_t*)>& row);

  private:
    struct File;
    TiffRgbStrips(std::unique_ptr<File> file, std::int32_t width, std::int32_t height,
                  std::int32_t rowsPerStrip, int orientation);

    // Decodes strip into the strip buffer; false unless bytes (its rows' bytes) came out.
    bool DecodeStrip(std::uint32_t strip, std::size_t bytes);
    bool DecodeLzwStrip(std::uint32_t strip, std::size_t bytes);

    std::unique_ptr<File> file_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t rowsPerStrip_;
    int orientation_;
};

// Exchanges bytes 0 and 2 of width x height consecutive 4-byte pixels.
void SwapRedBlue(std::int32_t width, std::int32_t height, std::uint8_t* pixels);

}  // namespace brenvik
