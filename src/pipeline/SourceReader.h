#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/PictureReader.h"

namespace brenvik {

enum class SourceReader { Jpeg, Bmp, Tiff, Png, Webp, Heif, Unsupported };

// A format the program reads: its reader, its name for people, the extensions (lower case)
// that choose it, and its media types.
struct SourceFormat {
    SourceReader reader;
    std::string name;
    std::vector<std::string> extensions;
    std::vector<std::string> mimeTypes;
};

// Every format the program reads, in the order the help page names them.
const std::vector<SourceFormat>& SourceFormats();

// The reader a source is read with, chosen by its file name's extension, ignoring case:
// jpg, jpeg and jpe are JPEG; bmp and dib are BMP; tif and tiff are TIFF; png is PNG; webp is
// WebP; heic, heif, hif and avif are read by the HEIF reader.
SourceReader ReaderForPath(const std::string& path);

// The reader of a PNG, WebP or HEIF/AVIF file (reader is Png, Webp or Heif), opened.
std::unique_ptr<PictureReader> OpenPicture(SourceReader reader, const std::string& path);

// The media types of the files the readers read, for desktop entries ("image/jpeg", ...).
std::vector<std::string> SupportedMimeTypes();

// The size of the picture in the file at path by its reader, from the file's headers alone;
// nothing for an unsupported file or one whose headers cannot be read. With upright, the sides are
// those of the picture turned by its EXIF orientation.
std::optional<PictureSize> ReadPictureSize(const std::string& path, bool upright);

}  // namespace brenvik
