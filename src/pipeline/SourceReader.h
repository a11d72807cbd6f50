#pragma once

#include <string>

namespace brenvik {

// The reader a source is read with, chosen by its file name's extension, ignoring case:
// jpg, jpeg and jpe are JPEG; bmp and dib are BMP; tif and tiff are TIFF.
enum class SourceReader { Jpeg, Bmp, Tiff, Unsupported };
SourceReader ReaderForPath(const std::string& path);

}  // namespace brenvik
