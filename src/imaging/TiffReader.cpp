#include "imaging/TiffReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "base/ByteBuffer.h"
#include "base/Error.h"
#include "base/FileIo.h"
#include "base/Translate.h"
#include "imaging/TiffLzw.h"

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

// TIFFOpen(path, mode) with libtiff's allocations capped; null when libtiff cannot open the
// file. Opening never blocks, and a path that is neither a regular file nor a folder (a FIFO,
// a device) is refused unread with NotARegularFile.
TiffFile OpenForReading(const std::string& path, const char* mode = "r") {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0) {
        return nullptr;
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        throw NotARegularFile(path);
    }
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestTiffAllocation);
    }
    TiffFile tiff(TIFFFdOpenExt(file.Get(), path.c_str(), mode, options.get()));
    if (tiff) {
        file.Release();  // closed by TIFFClose
    }
    return tiff;
}

// A 16-bit field of the current image, or libtiff's default for it.
std::uint16_t Field16(TIFF* tiff, ttag_t tag) {
    std::uint16_t value = 0;
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

Error OpenFailure(const std::string& path) {
    return Error(Fill(Tr("Unable to open file '%1'"), {path}));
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
        throw Error(Tr("Unable to create TBitmap buffer"));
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
    const std::uint16_t planarConfig = Field16(tiff, TIFFTAG_PLANARCONFIG);
    const std::uint16_t samples = Field16(tiff, TIFFTAG_SAMPLESPERPIXEL);
    // Separate planes are decoded into up to four buffers of one plane's strip or tile.
    const std::uint64_t buffers =
        planarConfig == PLANARCONFIG_SEPARATE ? std::min<std::uint16_t>(samples, 4) : 1;
    const std::uint64_t unit = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    return unit <= limit / std::max<std::uint64_t>(buffers, 1);
}

// The orientation to ask the RGBA interface for so that it draws the rows as stored into a
// bottom-up raster such as Rgb32's. It never transposes: it only flips, by comparing the
// corner where the file puts its first pixel with the corner asked for (orientations 5 to 8
// put it where 1 to 4 do). Asking for the same horizontal side and the other vertical side
// makes it flip top to bottom only, which the bottom-up raster undoes.
std::uint16_t RasterOrientationFor(std::uint16_t stored) {
    switch (stored) {
        case ORIENTATION_TOPRIGHT:
        case ORIENTATION_RIGHTTOP:
            return ORIENTATION_BOTRIGHT;
        case ORIENTATION_BOTRIGHT:
        case ORIENTATION_RIGHTBOT:
            return ORIENTATION_TOPRIGHT;
        case ORIENTATION_BOTLEFT:
        case ORIENTATION_LEFTBOT:
            return ORIENTATION_TOPLEFT;
        default:  // top left: TIFFReadRGBAImage's own request
            return ORIENTATION_BOTLEFT;
    }
}

}  // namespace

void SilenceTiffMessages() {
    TIFFSetErrorHandler(DropMessage);
    TIFFSetWarningHandler(DropMessage);
    TIFFSetErrorHandlerExt(DropMessageExt);
    TIFFSetWarningHandlerExt(DropMessageExt);
}

Bitmap LoadTiffAsBitmap(const std::string& path, int* orientation) {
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
    const std::uint16_t stored = Field16(tiff.get(), TIFFTAG_ORIENTATION);
    if (DecodeBufferFits(tiff.get(), bitmap)) {
        TIFFReadRGBAImageOriented(tiff.get(), width, height,
                                  reinterpret_cast<std::uint32_t*>(raster),
                                  RasterOrientationFor(stored), 0);
    }
    tiff.reset();
    if (orientation != nullptr) {
        *orientation = stored;
    }
    SwapRedBlue(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), raster);
    return bitmap;
}

std::vector<std::uint8_t> ReadTiffIccProfile(const std::string& path) {
    TiffFile tiff = OpenForReading(path);
    std::uint32_t size = 0;
    const void* profile = nullptr;
    if (!tiff || TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &profile) != 1 ||
        profile == nullptr) {
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(profile);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::optional<PictureSize> ReadTiffPictureSize(const std::string& path) {
    try {
        const TiffFile tiff = OpenForReading(path);
        if (!tiff) {
            return std::nullopt;
        }
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        constexpr auto kLargest =
            static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
        if (width > kLargest || height > kLargest) {
            return std::nullopt;
        }
        return PictureSize{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                           Field16(tiff.get(), TIFFTAG_ORIENTATION)};
    } catch (const Error&) {
        return std::nullopt;
    }
}

struct TiffRgbStrips::File {
    TiffFile tiff;
    ByteBuffer strip;
    // LZW strips in the current form are decoded here, faster than libtiff decodes them;
    // any strip this cannot decode is still decoded by libtiff.
    bool ownLzw = false;
    bool differenced = false;  // predictor 2
    ByteBuffer raw;
};

namespace {

// Whether the image is one TiffRgbStrips reads: what the RGBA interface draws of it is then
// its samples as they stand, with the alpha channel opaque, in any orientation.
bool IsPlainRgbInStrips(TIFF* tiff) {
    std::uint16_t photometric = 0;
    return !TIFFIsTiled(tiff) && TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
           photometric == PHOTOMETRIC_RGB && Field16(tiff, TIFFTAG_BITSPERSAMPLE) == 8 &&
           Field16(tiff, TIFFTAG_SAMPLESPERPIXEL) == 3 &&
           Field16(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_CONTIG &&
           Field16(tiff, TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_UINT;
}

}  // namespace

std::unique_ptr<TiffRgbStrips> TiffRgbStrips::Open(const std::string& path) {
    auto file = std::make_unique<File>();
    // Strips are read into buffers of this reader's own ("m": without mapping the file,
    // whose every page would otherwise be a fault as the strip is copied out of it).
    file->tiff = OpenForReading(path, "rm");
    TIFF* tiff = file->tiff.get();
    if (tiff == nullptr || !IsPlainRgbInStrips(tiff)) {
        return nullptr;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The whole picture must be one LoadTiffAsBitmap can hold, and each strip one it decodes.
    const std::uint64_t rasterRowBytes = 4 * static_cast<std::uint64_t>(width);
    if (width == 0 || height == 0 || rowsPerStrip == 0 ||
        rasterRowBytes * height > kMaxPixelBlockBytes) {
        return nullptr;
    }
    rowsPerStrip = std::min(rowsPerStrip, height);
    const std::uint64_t stripBytes = TIFFStripSize64(tiff);
    if (stripBytes != 3 * static_cast<std::uint64_t>(width) * rowsPerStrip ||
        TIFFNumberOfStrips(tiff) < (height + rowsPerStrip - 1) / rowsPerStrip) {
        return nullptr;
    }
    try {
        file->strip.resize(static_cast<std::size_t>(stripBytes) + kRowSlack);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const std::uint16_t predictor = Field16(tiff, TIFFTAG_PREDICTOR);
    file->ownLzw = Field16(tiff, TIFFTAG_COMPRESSION) == COMPRESSION_LZW &&
                   Field16(tiff, TIFFTAG_FILLORDER) == FILLORDER_MSB2LSB &&
                   (predictor == PREDICTOR_NONE || predictor == PREDICTOR_HORIZONTAL);
    file->differenced = predictor == PREDICTOR_HORIZONTAL;
    return std::unique_ptr<TiffRgbStrips>(new TiffRgbStrips(
        std::move(file), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
        static_cast<std::int32_t>(rowsPerStrip), Field16(tiff, TIFFTAG_ORIENTATION)));
}

TiffRgbStrips::TiffRgbStrips(std::unique_ptr<File> file, std::int32_t width, std::int32_t height,
                             std::int32_t rowsPerStrip, int orientation)
    : file_(std::move(file)),
      width_(width),
      height_(height),
      rowsPerStrip_(rowsPerStrip),
      orientation_(orientation) {}

TiffRgbStrips::~TiffRgbStrips() = default;

std::size_t TiffRgbStrips::BufferBytes() const {
    return file_->strip.size();
}

bool TiffRgbStrips::ReadRows(std::int32_t first, std::int32_t end,
                             const std::function<void(const std::uint8_t*)>& row) {
    first = std::max(first, 0);
    end = std::min(end, height_);
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width_);
    std::int32_t y = first;
    while (y < end) {
        const std::int32_t strip = y / rowsPerStrip_;
        const std::int32_t stripTop = strip * rowsPerStrip_;
        const std::int32_t stripRows = std::min(rowsPerStrip_, height_ - stripTop);
        if (!DecodeStrip(static_cast<std::uint32_t>(strip), rowBytes * stripRows)) {
            return false;
        }
        for (; y < end && y < stripTop + stripRows; ++y) {
            row(file_->strip.data() + rowBytes * static_cast<std::size_t>(y - stripTop));
        }
    }
    return true;
}

bool TiffRgbStrips::DecodeStrip(std::uint32_t strip, std::size_t bytes) {
    if (file_->ownLzw && DecodeLzwStrip(strip, bytes)) {
        return true;
    }
    const tmsize_t got =
        TIFFReadEncodedStrip(file_->tiff.get(), strip, file_->strip.data(),
                             static_cast<tmsize_t>(file_->strip.size() - kRowSlack));
    return got >= 0 && static_cast<std::uint64_t>(got) >= bytes;
}

bool TiffRgbStrips::DecodeLzwStrip(std::uint32_t strip, std::size_t bytes) {
    static_assert(kRowSlack >= kLzwSlack, "the strip buffer has room for the decoder's slack");
    TIFF* tiff = file_->tiff.get();
    // A strip far larger than its pixels could need is not one this decodes.
    const std::uint64_t rawBytes = TIFFRawStripSize64(tiff, strip);
    if (rawBytes == 0 || rawBytes == static_cast<std::uint64_t>(-1) ||
        rawBytes > 2 * static_cast<std::uint64_t>(bytes) + 4096) {
        return false;
    }
    try {
        file_->raw.resize(static_cast<std::size_t>(rawBytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const tmsize_t got =
        TIFFReadRawStrip(tiff, strip, file_->raw.data(), static_cast<tmsize_t>(file_->raw.size()));
    if (got <= 0 || !DecodeTiffLzw(file_->raw.data(), static_cast<std::size_t>(got),
                                   file_->strip.data(), bytes)) {
        return false;
    }
    if (file_->differenced) {
        const auto width = static_cast<std::size_t>(width_);
        UndoHorizontalDifferencing8(file_->strip.data(), bytes / (3 * width), width, 3);
    }
    return true;
}

void SwapRedBlue(std::int32_t width, std::int32_t height, std::uint8_t* pixels) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        std::swap(pixels[0], pixels[2]);
    }
}

}  // namespace brenvik
