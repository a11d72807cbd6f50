#pragma once

// Sources decoded whole by their readers, as stored: the independent route the jobs' streamed
// sources are held to.

#include <string>

#include "imaging/Bitmap.h"
#include "imaging/ImageMetadata.h"

namespace brenvik::test {

struct Decoded {
    Bitmap picture;
    ImageMetadata metadata;
    bool progressive = false;
};

// The JPEG, TIFF, PNG, WebP or HEIF file at path decoded whole, as stored (a TIFF file's
// orientation in metadata.orientation, and its profile).
Decoded DecodeWhole(const std::string& path);

}  // namespace brenvik::test
