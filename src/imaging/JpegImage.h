#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ByteBuffer.h"
#include "base/Error.h"
#include "base/Translate.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageMetadata.h"

namespace brenvik {

// libjpeg's largest picture side, and the code it reports for a side beyond it.
inline constexpr std::int32_t kMaxJpegSide = 65500;
inline constexpr int kJpegImageTooBigCode = 41;

// A libjpeg failure: "JPEG error #<code>", with libjpeg's own description as its detail.
class EJPEG : public Error {
  public:
    explicit EJPEG(int code, std::string description = {})
        : Error(Fill(Tr("JPEG error #%1"), {std::to_string(code)}), std::move(description)),
          code_(code) {}
    int Code() const { return code_; }

  private:
    int code_;
};

namespace jpeg {
class Compressor;
}

// Encodes a picture handed over one row at a time, top row first (3 bytes B, G, R per
// pixel), with the settings TJPEGImage encodes with: the bytes are those of assigning the
// whole picture and saving it, without the whole picture ever being held.
class JpegRowEncoder {
  public:
    // width and height at least 1. The metadata is written right after the JFIF header, in
    // the order APP1 EXIF, APP1 XMP, APP2 ICC profile (in as many segments as it needs);
    // EXIF or XMP too large for one segment (kMaxJpegExifBytes, kMaxJpegXmpBytes) is left
    // out. Without metadata the bytes are exactly those of an encoder without it.
    JpegRowEncoder(std::int32_t width, std::int32_t height, int quality, bool progressive,
                   const OutputMetadata& metadata = OutputMetadata());
    ~JpegRowEncoder();
    JpegRowEncoder(const JpegRowEncoder&) = delete;
    JpegRowEncoder& operator=(const JpegRowEncoder&) = delete;

    void WriteRow(const std::uint8_t* row);
    // The datastream, once every row has been written.
    ByteBuffer Finish();

  private:
    ByteBuffer output_;
    std::unique_ptr<jpeg::Compressor> compressor_;
};

// The JPEG datastream of a picture (any pixel format, encoded from an Rgb24 copy when it is
// not Rgb24): the bytes a JPEG object assigned the picture, with this quality, progressive
// setting and output metadata, saves. Empty for a picture without pixels.
ByteBuffer EncodeJpeg(const Bitmap& picture, int quality, bool progressive,
                      const OutputMetadata& metadata);

// The size a JPEG file's headers give, read without decoding the picture (and without reading
// the whole file when its headers come early, as they do); nothing when the file cannot be
// opened or its headers not be read.
std::optional<PictureSize> ReadJpegPictureSize(const std::string& path);

// Decode depth, chosen once at start-up from the screen's colour depth.
enum class JpegPixelFormat { jf24Bit, jf8Bit };

// One picture held as a JPEG datastream, as a decoded Bitmap, or both.
// States: empty -> loaded (LoadFromFile) -> decoded (Picture / AssignTo);
// Assign(bitmap) -> assigned -> encoded (SaveToFile / CompressedData).
// Decoding in the decoded or assigned state returns the held picture; saving in the
// loaded or encoded state writes the held datastream without encoding.
class TJPEGImage {
  public:
    TJPEGImage();
    ~TJPEGImage();
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    int CompressionQuality = 90;       // 1..100
    bool ProgressiveEncoding = false;  // set by every load
    JpegPixelFormat PixelFormat = JpegPixelFormat::jf24Bit;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }

    // Reads the whole file and its headers; decodes no pixels. The EXIF (APP1 "Exif\0\0"),
    // XMP (APP1 with the XMP namespace) and ICC profile (APP2, in any number of segments) are
    // read as well, into Metadata(); metadata that cannot be read is left out and never fails
    // the load.
    void LoadFromFile(const std::string& path);
    // The loaded file's metadata, its orientation taken from the EXIF; empty after Assign.
    const ImageMetadata& Metadata() const { return metadata_; }
    // Metadata written into the datastream the next encoding makes (SaveToFile or
    // CompressedData of an assigned picture), as JpegRowEncoder writes it; none by default.
    // A loaded datastream is saved as it is.
    void SetOutputMetadata(OutputMetadata metadata) { outputMetadata_ = std::move(metadata); }
    // Encodes the picture if needed and writes exactly the datastream to path; the file
    // is replaced only when complete.
    void SaveToFile(const std::string& path);
    // The object holds a copy of the bitmap's picture and drops its datastream.
    void Assign(const Bitmap& bitmap);
    // The same, taking the bitmap's picture over instead of copying it; bitmap is left empty.
    void Assign(Bitmap&& bitmap);
    // bitmap becomes the decoded picture (decoding once, on first request).
    void AssignTo(Bitmap& bitmap);
    // The held picture, decoding the datastream first if needed.
    const Bitmap& Picture();
    // Decodes the loaded datastream one row at a time, top row first, with the same
    // parameters and results as the picture's decoding, handing each row (3 bytes B, G, R
    // per pixel, in a buffer readable for at least rowBufferBytes) to row; the picture is
    // not kept, so a full-size picture is never held. Only for pictures that decode to
    // Rgb24: returns false, decoding nothing, for other formats, when a picture is held or
    // when there is no datastream. Errors as for decoding; an exception thrown by row ends
    // the decoding.
    bool DecodeRgb24Rows(const std::function<void(const std::uint8_t*)>& row,
                         std::size_t rowBufferBytes);
    // The same, decoding each row straight into the buffer nextRow gives (writable for at
    // least rowBytes, 3 per pixel) and calling rowDone once it is there.
    bool DecodeRgb24Rows(const std::function<std::uint8_t*(std::size_t rowBytes)>& nextRow,
                         const std::function<void()>& rowDone);
    // The compressed bytes, encoding first if needed.
    const ByteBuffer& CompressedData();

  private:
    void DIBNeeded();
    void JPEGNeeded();
    void Compress();

    ByteBuffer data_;
    bool hasData_ = false;  // data_ holds a datastream (possibly of 0 bytes, from a 0-byte file)
    std::unique_ptr<Bitmap> picture_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    ImageMetadata metadata_;
    OutputMetadata outputMetadata_;
};

}  // namespace brenvik
