#include "pipeline/SourceReader.h"

#include "base/PathText.h"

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

}  // namespace brenvik
