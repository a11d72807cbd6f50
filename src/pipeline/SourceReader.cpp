/*
 * Chooses the decoder for a picture file by its extension alone, and finds the size and
 * orientation a picture is stored with. One table of formats feeds both the extension lookup and
 * the MIME type list, so a format added there reaches both. A size request goes through the same
 * lookup, then to the format's own size function or, for PNG, WebP and HEIF, to an opened reader.
 * A PNG file named "a.jpg" is therefore handled as a JPEG.
 */
#include "pipeline/SourceReader.h"

#include <tuple>

#include "base/Error.h"
#include "base/PathText.h"
#include "imaging/BmpRows.h"
#include "imaging/JpegImage.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"
#include "imaging/TiffReader.h"

namespace brenvik {

namespace {

// Lower-cases ASCII letters only: every recognised extension is ASCII, and a locale's own
// rules (a Turkish dotless i) must not change which reader a file gets.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

const std::vector<SourceFormat>& SourceFormats() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Extensions must be lower case here, because the lookup lowers only the path's side.
    // HEIC and AVIF are separate rows that share one reader.
    static const std::vector<SourceFormat> formats = {
        {SourceReader::Jpeg, "JPEG", {"jpg", "jpeg", "jpe"}, {"image/jpeg"}},
        {SourceReader::Bmp, "Windows Bitmap", {"bmp", "dib"}, {"image/bmp", "image/x-bmp"}},
        {SourceReader::Tiff, "TIFF", {"tif", "tiff"}, {"image/tiff"}},
        {SourceReader::Png, "PNG", {"png"}, {"image/png"}},
        {SourceReader::Webp, "WebP", {"webp"}, {"image/webp"}},
        {SourceReader::Heif, "HEIC/HEIF", {"heic", "heif", "hif"}, {"image/heic", "image/heif"}},
        {SourceReader::Heif, "AVIF", {"avif"}, {"image/avif"}},
    };
    return formats;
}

SourceReader ReaderForPath(const std::string& path) {
    const std::string extension = LowerAscii(ExtensionOf(FileNamePart(path)));
    for (const SourceFormat& format : SourceFormats()) {
        for (const std::string& known : format.extensions) {
            if (extension == known) {
                return format.reader;
            }
        }
    }
    return SourceReader::Unsupported;
}

std::vector<std::string> SupportedMimeTypes() {
    std::vector<std::string> types;
    for (const SourceFormat& format : SourceFormats()) {
        types.insert(types.end(), format.mimeTypes.begin(), format.mimeTypes.end());
    }
    return types;
}

// The default branch takes every other value, Jpeg, Bmp and Tiff included, so callers must pass
// only Png, Webp or Heif.
std::unique_ptr<PictureReader> OpenPicture(SourceReader reader, const std::string& path) {
    switch (reader) {
        case SourceReader::Png:
            return OpenPng(path);
        case SourceReader::Webp:
            return OpenWebp(path);
        default:
            return OpenHeif(path);
    }
}

namespace {

// The size of a picture file's picture, as its reader opens it.
std::optional<PictureSize> ReadOpenedPictureSize(SourceReader reader, const std::string& path) {
    // An Error or a failed allocation becomes "no size"; other exceptions pass through to the
    // caller.
    try {
        const std::unique_ptr<PictureReader> picture = OpenPicture(reader, path);
        return PictureSize{picture->Width(), picture->Height(), picture->Metadata().orientation};
    } catch (const Error&) {
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

std::optional<PictureSize> ReadStoredPictureSize(const std::string& path) {
    const SourceReader reader = ReaderForPath(path);
    switch (reader) {
        case SourceReader::Jpeg:
            return ReadJpegPictureSize(path);
        case SourceReader::Bmp:
            return ReadBmpPictureSize(path);
        case SourceReader::Tiff:
            return ReadTiffPictureSize(path);
        case SourceReader::Png:
        case SourceReader::Webp:
        case SourceReader::Heif:
            return ReadOpenedPictureSize(reader, path);
        case SourceReader::Unsupported:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PictureSize> ReadPictureSize(const std::string& path, bool upright) {
    std::optional<PictureSize> size = ReadStoredPictureSize(path);
    // Only the sides change: a 4000x3000 picture with EXIF orientation 6 gives 3000x4000, while
    // orientation stays 6, so a caller must not turn those sides again.
    if (size && upright) {
        std::tie(size->width, size->height) =
            UprightSides(size->width, size->height, size->orientation);
    }
    return size;
}

}  // namespace brenvik
