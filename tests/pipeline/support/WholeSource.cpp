/*
 * Decodes a file in one go with the reader ReaderForPath picks and gathers the result in a
 * Decoded. What a branch does not set keeps its default: a BMP fills in the picture alone, and
 * progressive is set just for JPEG.
 */
#include "pipeline/support/WholeSource.h"

#include <gtest/gtest.h>

#include <memory>

#include "imaging/JpegImage.h"
#include "imaging/PictureReader.h"
#include "imaging/TiffReader.h"
#include "pipeline/SourceReader.h"

namespace brenvik::test {

Decoded DecodeWhole(const std::string& path) {
    Decoded decoded;
    switch (ReaderForPath(path)) {
        case SourceReader::Jpeg: {
            TJPEGImage jpeg;
            jpeg.LoadFromFile(path);
            jpeg.AssignTo(decoded.picture);
            decoded.metadata = jpeg.Metadata();
            decoded.progressive = jpeg.ProgressiveEncoding;
            break;
        }
        case SourceReader::Bmp:
            decoded.picture.LoadBmpFile(path);
            break;
        case SourceReader::Tiff:
            // Loading reports the orientation through the pointer; the profile comes from a call
            // of its own on the same path.
            decoded.picture = LoadTiffAsBitmap(path, &decoded.metadata.orientation);
            decoded.metadata.icc = ReadTiffIccProfile(path);
            break;
        case SourceReader::Png:
        case SourceReader::Webp:
        case SourceReader::Heif: {
            const std::unique_ptr<PictureReader> reader = OpenPicture(ReaderForPath(path), path);
            decoded.metadata = reader->Metadata();
            decoded.picture = DecodeToBitmap(*reader);
            break;
        }
        default:
            // ADD_FAILURE does not return, so the caller still gets a Decoded with nothing filled
            // in.
            ADD_FAILURE() << "no reader for " << path;
    }
    return decoded;
}

}  // namespace brenvik::test
