#include "imaging/TiffReader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "imaging/Error.h"

namespace brenvik {

namespace {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

void DropMessage(const char*, const char*, va_list) {}
void DropMessageExt(thandle_t, const char*, const char*, va_list) {}

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// libtiff sizes its own buffers (strips, tiles, tables) from the file's header. A hostile
// header can make it ask for hundreds of gigabytes, which an overcommitting system may
// grant; cap each of its allocations instead. The cap leaves room for strips of up to 16
// bytes per pixel (four 32-bit samples) of the largest bitmap this program makes.
constexpr tmsize_t kLargestTiffAllocation = static_cast<tmsize_t>(4 * kMaxPixelBlockBytes);

// TIFFOpen(path, "r") with libtiff's allocations capped.
TiffFile OpenForReading(const std::string& path) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestTiffAllocation);
    }
    return TiffFile(TIFFOpenExt(path.c_str(), "r", options.get()));
}

Error OpenFailure(const std::string& path) {
    return Error("Unable to open file '" + path + "'");
}

// A new white Rgb32 bitmap of the image's size. Any failure, chiefly a size beyond what
// can be allocated, closes the file and reports the one text the caller shows.
Bitmap CreateRaster(std::uint32_t width, std::uint32_t height, TiffFile& tiff) {
    constexpr auto kLargestSide =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    try {
        if (width > kLargestSide || height > kLargestSide) {
            throw OutOfResourcesError();
        }
        Bitmap bitmap;
        bitmap.SetPixelFormat(PixelFormat::Rgb32);
        bitmap.SetSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        return bitmap;
    } catch (const std::exception&) {
        tiff.reset();
        throw Error("Unable to create TBitmap buffer");
    }
}

// libtiff decodes one strip or tile at a time into a buffer of its full decoded size, which
// the header alone sets: a few hundred bytes can claim gigabytes for it (65535 samples per
// pixel, say). Images the RGBA interface draws have at most 16 bytes per pixel (four
// 32-bit samples) against the raster's 4, and small pictures may have tiles overhanging
// them; a strip or tile beyond that is a lie, and the picture is left white, as when
// libtiff cannot decode it.
bool DecodeBufferFits(TIFF* tiff, const Bitmap& bitmap) {
    constexpr std::uint64_t kSmallPictureBuffer = std::uint64_t{64} << 20;
    const std::uint64_t limit = std::max<std::uint64_t>(
        kSmallPictureBuffer, 4 * static_cast<std::uint64_t>(bitmap.PixelBlockSize()));
    std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Separate planes are decoded into up to four buffers of one plane's strip or tile.
    const std::uint64_t buffers =
        planarConfig == PLANARCONFIG_SEPARATE ? std::min<std::uint16_t>(samples, 4) : 1;
    const std::uint64_t unit = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    return unit <= limit / std::max<std::uint64_t>(buffers, 1);
}

}  // namespace

void SilenceTiffMessages() {
    TIFFSetErrorHandler(DropMessage);
    TIFFSetWarningHandler(DropMessage);
    TIFFSetErrorHandlerExt(DropMessageExt);
    TIFFSetWarningHandlerExt(DropMessageExt);
}

Bitmap LoadTiffAsBitmap(const std::string& path) {
    TiffFile tiff = OpenForReading(path);
    if (!tiff) {
        throw OpenFailure(path);
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) {
        // No pixels to resize.
        tiff.reset();
        throw OpenFailure(path);
    }

    Bitmap bitmap = CreateRaster(width, height, tiff);
    // Rgb32 rows are exactly 4 * width bytes and stored bottom-up, which is libtiff's raster
    // layout, so libtiff decodes straight into the pixel block. Strips or tiles it cannot
    // decode stay white; its result is deliberately not tested.
    std::uint8_t* raster = bitmap.RowPointer(static_cast<std::int32_t>(height) - 1);
    if (DecodeBufferFits(tiff.get(), bitmap)) {
        TIFFReadRGBAImage(tiff.get(), width, height, reinterpret_cast<std::uint32_t*>(raster), 0);
    }
    tiff.reset();
    SwapRedBlue(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), raster);
    return bitmap;
}

void SwapRedBlue(std::int32_t width, std::int32_t height, std::uint8_t* pixels) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        std::swap(pixels[0], pixels[2]);
    }
}

}  // namespace brenvik
