/*
 * Holds the format-independent steps around reading and writing pictures: wording errors, refusing
 * impossible sizes, converting to Rgb24, unwrapping EXIF and compositing over white.
 * DecodeToBitmap drives a reader through two callbacks that share one row counter. It leaves the
 * picture as stored, with no EXIF orientation applied.
 */
#include "imaging/PictureReader.h"

#include <algorithm>
#include <cstring>

#include "base/Translate.h"
#include "imaging/PictureFiles.h"

namespace brenvik {

namespace picture {

Error ReadFailure(const std::string& kind, const std::string& path, const std::string& reason) {
    // TRANSLATORS: %1 is the format (PNG, WebP, HEIF ...), %2 the file, %3 why.
    return Error(Fill(Tr("Cannot read %1 file \"%2\". %3"), {kind, path, reason}));
}

void CheckPictureSize(const std::string& kind, const std::string& path, std::uint64_t width,
                      std::uint64_t height, std::uint64_t bytesPerPixel) {
    if (width == 0 || height == 0) {
        throw ReadFailure(kind, path, Tr("The picture has no pixels"));
    }
    // Sides beyond 2^31 - 1 cannot be a bitmap's; below that, the products cannot overflow.
    constexpr std::uint64_t kLargestSide = 0x7FFFFFFF;
    // A width beyond the limit becomes 0 here instead of being cast to a signed 32-bit value, and
    // the test below takes 0 as too large.
    const std::int32_t rowBytes =
        width > kLargestSide
            ? 0
            : Bitmap::RowBytesFor(static_cast<std::int32_t>(width), PixelFormat::Rgb24);
    if (rowBytes == 0 || height > kLargestSide ||
        static_cast<std::uint64_t>(rowBytes) * height > kMaxPixelBlockBytes ||
        width * height * bytesPerPixel > kMaxPixelBlockBytes) {
        throw ReadFailure(kind, path, Tr("The picture is too large"));
    }
}

Error WriteFailure(const std::string& kind, const std::string& path, const std::string& reason) {
    // TRANSLATORS: %1 is the format (PNG, WebP, AVIF), %2 the file, %3 why.
    return Error(Fill(Tr("Cannot write %1 file \"%2\". %3"), {kind, path, reason}));
}

// The result refers to one of the two arguments, so both must outlive it. converted stays
// untouched when picture is Rgb24 already.
const Bitmap& AsRgb24(const Bitmap& picture, Bitmap& converted) {
    if (picture.Format() == PixelFormat::Rgb24) {
        return picture;
    }
    converted.Assign(picture);
    converted.SetPixelFormat(PixelFormat::Rgb24);
    return converted;
}

}  // namespace picture

// Accepts EXIF with or without its 6-byte prefix and returns it from the TIFF header on, or empty
// when there is none. That header takes 8 bytes, so 14 bytes with the prefix are the least that
// pass.
std::vector<std::uint8_t> TiffStructuredExif(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (size >= sizeof kExifPrefix && std::memcmp(data, kExifPrefix, sizeof kExifPrefix) == 0) {
        data += sizeof kExifPrefix;
        size -= sizeof kExifPrefix;
    }
    static constexpr std::uint8_t kIntel[4] = {'I', 'I', 0x2A, 0};
    static constexpr std::uint8_t kMotorola[4] = {'M', 'M', 0, 0x2A};
    if (size < 8 || (std::memcmp(data, kIntel, 4) != 0 && std::memcmp(data, kMotorola, 4) != 0)) {
        return {};
    }
    return std::vector<std::uint8_t>(data, data + size);
}

Bitmap DecodeToBitmap(PictureReader& reader) {
    Bitmap bitmap;
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    bitmap.SetSize(reader.Width(), reader.Height());
    std::int32_t y = 0;
    reader.DecodeRows(
        [&](std::size_t) {
            // A reader never delivers more rows than its height; the last row is reused if one did.
            return bitmap.RowPointer(std::min(y, bitmap.Height() - 1));
        },
        [&] { ++y; });
    return bitmap;
}

// For example, black at alpha 128 of 255 gives a numerator of 255 * 127 = 32385 and a result of
// 127.
std::uint8_t CompositeOverWhite(std::uint32_t c, std::uint32_t a, std::uint32_t max,
                                bool premultiplied) {
    if (max == 0) {
        return 255;
    }
    a = std::min(a, max);
    const std::uint64_t square = std::uint64_t{max} * max;
    const std::uint64_t colour =
        premultiplied ? std::uint64_t{c} * max : std::uint64_t{std::min(c, max)} * a;
    // Premultiplied colour above its alpha can exceed white: c 100, a 50, max 255 gives 77775
    // against a square of 65025. Unclamped, that would be 305 and wrap to 49 in a byte.
    const std::uint64_t numerator = std::min(colour + std::uint64_t{max} * (max - a), square);
    return static_cast<std::uint8_t>((numerator * 255 + square / 2) / square);
}

}  // namespace brenvik
