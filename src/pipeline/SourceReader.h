#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace brenvik {

// The reader a source is read with, chosen by its file name's extension, ignoring case:
// jpg, jpeg and jpe are JPEG; bmp and dib are BMP; tif and tiff are TIFF.
enum class SourceReader { Jpeg, Bmp, Tiff, Unsupported };
SourceReader ReaderForPath(const std::string& path);

// The media types of the files the readers read, for desktop entries ("image/jpeg", ...).
const std::vector<std::string>& SupportedMimeTypes();

// The size of the picture in the file at path by its reader, from the file's headers alone;
// nothing for an unsupported file or one whose headers cannot be read.
std::optional<PictureSize> ReadPictureSize(const std::string& path);

}  // namespace brenvik
