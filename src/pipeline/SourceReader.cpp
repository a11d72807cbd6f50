#include "pipeline/SourceReader.h"

#include "base/PathText.h"
#include "imaging/BmpRows.h"
#include "imaging/JpegImage.h"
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

SourceReader ReaderForPath(const std::string& path) {
    const std::string extension = LowerAscii(ExtensionOf(FileNamePart(path)));
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe") {
        return SourceReader::Jpeg;
    }
    if (extension == "bmp" || extension == "dib") {
        return SourceReader::Bmp;
    }
    if (extension == "tif" || extension == "tiff") {
        return SourceReader::Tiff;
    }
    return SourceReader::Unsupported;
}

const std::vector<std::string>& SupportedMimeTypes() {
    static const std::vector<std::string> types = {"image/jpeg", "image/bmp", "image/x-bmp",
                                                   "image/tiff"};
    return types;
}

std::optional<PictureSize> ReadPictureSize(const std::string& path) {
    switch (ReaderForPath(path)) {
        case SourceReader::Jpeg:
            return ReadJpegPictureSize(path);
        case SourceReader::Bmp:
            return ReadBmpPictureSize(path);
        case SourceReader::Tiff:
            return ReadTiffPictureSize(path);
        case SourceReader::Unsupported:
            break;
    }
    return std::nullopt;
}

}  // namespace brenvik
