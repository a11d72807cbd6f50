#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenvik {

// What a picture file says about its pixels besides the pixels: the colour profile, EXIF and
// XMP as stored, and the EXIF orientation the caller still has to apply.
struct ImageMetadata {
    std::vector<std::uint8_t> icc;   // ICC profile bytes; empty when none
    std::vector<std::uint8_t> exif;  // TIFF-structured ("II*\0" or "MM\0*"), without "Exif\0\0"
    std::vector<std::uint8_t> xmp;   // the XMP packet (XML); empty when none
    // EXIF orientation 1..8 as stored, for the caller to apply (Orientation.h); 1 when there is
    // none or the decoder applied the file's own transformations (HEIF).
    int orientation = 1;
    // The decoder turned the picture upright itself (HEIF's irot/imir): an Orientation tag in
    // exif no longer describes the decoded pixels, and an output must not carry it.
    bool decoderOriented = false;
};

// Metadata to write into an encoded output. Empty members are not written.
struct OutputMetadata {
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> exif;  // TIFF-structured, as in ImageMetadata
    std::vector<std::uint8_t> xmp;
};

// A JPEG APP1 segment holds at most 65533 bytes of data: "Exif\0\0" and the EXIF after it,
// or the XMP namespace header and the packet, whose largest size XMP itself fixes. Larger
// EXIF or XMP is not written (extended XMP is not carried).
inline constexpr std::size_t kMaxJpegExifBytes = 65533 - 6;
inline constexpr std::size_t kMaxJpegXmpBytes = 65502;

// Removes a leading "Exif\0\0" some writers put before the TIFF header (WebP, PNG and HEIF
// files carry both forms), and returns nothing unless a TIFF header follows.
std::vector<std::uint8_t> TiffStructuredExif(const std::uint8_t* data, std::size_t size);

}  // namespace brenvik
