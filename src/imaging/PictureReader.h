#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/Bitmap.h"
#include "imaging/ImageMetadata.h"

namespace brenvik {

// A PNG, WebP, HEIF or AVIF picture file, opened: its header and metadata are read, its
// pixels not yet decoded. Errors are brenvik::Error with the text
// "Cannot read <kind> file "<path>". <reason>" (kind PNG, WebP, HEIF or AVIF), or the texts of
// OpenRegularFile for a file that cannot be opened.
class PictureReader {
  public:
    virtual ~PictureReader() = default;

    // The picture's size as stored, before its EXIF orientation is applied.
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    virtual const ImageMetadata& Metadata() const = 0;

    // Decodes the picture, top row first, each row straight into the buffer nextRow gives
    // (writable for rowBytes = 3 * Width() bytes), as B, G, R per pixel; rowDone is called
    // once the row is there. Samples are taken as stored (no gamma or colour-profile
    // conversion); grey is spread to three channels, palettes are looked up, and
    // transparency is composited over white. Samples of more than 8 bits are rounded to
    // 8 bits as (v * 255 + max / 2) / max, max = 2^bits - 1; alpha composites before that
    // rounding, in one exact step (CompositeOverWhite). Call once. An exception thrown by
    // nextRow or rowDone ends the decoding.
    virtual void DecodeRows(const std::function<std::uint8_t*(std::size_t rowBytes)>& nextRow,
                            const std::function<void()>& rowDone) = 0;

    // What the reader holds at most while DecodeRows runs, besides the rows it is given: the
    // file's bytes, and the library's buffers and planes (a picture decoded whole first holds
    // it all). Never more than the pixel-block ceiling and the file; known once opened.
    virtual std::uint64_t DecodingBytes() const = 0;
};

// The readers by format. Each throws brenvik::Error when the file cannot be read or its
// picture is beyond the pixel-block ceiling (kMaxPixelBlockBytes as an Rgb24 bitmap).
std::unique_ptr<PictureReader> OpenPng(const std::string& path);
// The first frame of an animation, composed on its canvas as a player shows it.
std::unique_ptr<PictureReader> OpenWebp(const std::string& path);
// .heic, .heif, .hif and .avif: the primary image, with libheif applying the file's rotation,
// mirroring and cropping itself (Metadata().decoderOriented). Its size after those
// transformations is read from the file's boxes; the picture is decoded by DecodeRows.
std::unique_ptr<PictureReader> OpenHeif(const std::string& path);

// How many threads the HEVC decoder and libheif's grid tiles may use for one picture: 0 (at
// the start) leaves it to them (libde265 one thread, libheif a thread a tile up to 8). A
// batch that decodes several pictures at once sets 1, since its pictures keep the cores
// busy. (The AV1 decoder always runs on one thread: more only slow a still picture down.)
void SetDecoderThreads(int threads);

// The whole picture as an Rgb24 bitmap.
Bitmap DecodeToBitmap(PictureReader& reader);

// One composited, rounded 8-bit sample: colour c and alpha a, both 0..max, over white, as
// round((c * a + max * (max - a)) * 255 / max^2). With a = max it is (c * 255 + max / 2) / max;
// premultiplied colour is given as c * a / max already, hence the flag.
std::uint8_t CompositeOverWhite(std::uint32_t c, std::uint32_t a, std::uint32_t max,
                                bool premultiplied = false);

}  // namespace brenvik
