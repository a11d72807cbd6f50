#pragma once

// The PNG, WebP and AVIF writers. Each encodes a picture and the metadata its output carries
// into memory, so that a caller can both measure the bytes (the file-size limit,
// FileSizeLimit.h) and write them (AtomicFileWriter). The picture is taken as the JPEG object
// takes it: any pixel format, encoded from an Rgb24 copy when it is not Rgb24 already.
//
// Metadata (OutputMetadata: empty members are not written): the ICC profile goes into PNG's
// iCCP chunk, WebP's ICCP chunk and AVIF's colr box; EXIF into PNG's eXIf chunk, WebP's EXIF
// chunk and an AVIF Exif item; XMP into a PNG iTXt chunk "XML:com.adobe.xmp", WebP's XMP
// chunk and an AVIF mime item (application/rdf+xml).
//
// Errors are brenvik::Error with the text "Cannot write <kind> file "<path>". <reason>" (kind
// PNG, WebP or AVIF), path being the file the bytes are meant for; the libraries print
// nothing. The same picture, quality and metadata give the same bytes on every run, on any
// machine, whatever its number of processors.

#include <string>

#include "base/ByteBuffer.h"
#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageMetadata.h"

namespace brenvik {

// 8-bit RGB, lossless, not interlaced, compressed as kPngCompressionLevel and kPngRowFilter
// say (PngWriter.cpp). A profile that libpng refuses to write (a damaged header, or a grey
// profile, which PNG forbids with RGB pixels) is left out; a PNG reader would refuse it too.
ByteBuffer EncodePng(const Bitmap& picture, const OutputMetadata& metadata,
                     const std::string& path);

// Lossy WebP at quality (0..100, the program's 25..100) with libwebp's default settings, as
// cwebp -q quality makes it. Sides up to 16383 pixels, WebP's largest.
ByteBuffer EncodeWebp(const Bitmap& picture, int quality, const OutputMetadata& metadata,
                      const std::string& path);

// AVIF at quality (0..100), 8-bit YCbCr 4:2:0 (full range, BT.601 matrix), through libheif and
// its AV1 encoder libaom (AvifWriter.cpp says why, and with which speed). Sides up to 65536
// pixels, libaom's largest.
ByteBuffer EncodeAvif(const Bitmap& picture, int quality, const OutputMetadata& metadata,
                      const std::string& path);

}  // namespace brenvik
