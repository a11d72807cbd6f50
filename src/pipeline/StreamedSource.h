#pragma once

// Sources decoded straight into the resampler, so that the full-size picture is never held:
// a JPEG file decoded row by row, or a TIFF or bitmap file read a band of rows at a time.
// Each gives the picture at its target size, or - for a JPEG file as output - that picture
// already encoded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "base/ByteBuffer.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageMetadata.h"
#include "imaging/JpegImage.h"
#include "imaging/PictureReader.h"
#include "pipeline/JobPlan.h"
#include "pipeline/Options.h"

namespace brenvik {

// A source decoded straight into the resampler: the target picture, or - when it was asked
// for - the target already encoded as a JPEG file's bytes.
struct ResampledSource {
    std::int32_t sourceWidth = 0;  // upright, once the orientation the job applies is applied
    std::int32_t sourceHeight = 0;
    bool progressive = false;  // what loading the file sets in the JPEG object
    Bitmap picture;            // at the target size; empty when encoded
    std::optional<ByteBuffer> encoded;
    std::exception_ptr encodeError;  // instead of encoded, when encoding failed
    ImageMetadata metadata;          // the source's, as the JPEG object read it

    bool Encoded() const { return encoded.has_value() || encodeError != nullptr; }
    std::size_t HeldBytes() const;
};

// What a source is resampled to: its job's plan and options, and - for a JPEG file as
// output - the quality to encode the target at while its rows come.
struct ResampleTarget {
    JobPlan plan;
    Options options;
    std::optional<int> jpegQuality;
    // The threads resampling this one picture may use; 0: one per core (DefaultThreadCount).
    // A read-ahead that decodes several pictures at once gives each one.
    int threads = 0;
};
ResampleTarget ResampleTargetFor(const JobPlan& plan, const Options& options);

// The picture of a loaded JPEG object as stored: its sides and its EXIF orientation.
PictureSize StoredSize(const TJPEGImage& jpeg);

// Decodes the JPEG file loaded into jpeg row by row straight into the resampler, when it
// decodes to 24 bits, the plan is for its picture and the plan's target is usable
// (JobPlan::Usable). Returns nothing otherwise, having decoded nothing: the caller then
// decodes the loaded object as usual. A picture the plan turns upright is decoded into its
// upright picture first and resampled from that; its target is never encoded here.
// Errors are those of decoding; an error of encoding is kept in the result, for the job to
// meet where it saves. With filterAside the rows are resampled (and encoded) on a second
// thread while the next ones are decoded (for a job that runs alone, with a core to spare).
// stop, when given, is checked between rows; when it is set the decoding ends with
// DecodingStopped.
struct DecodingStopped {};
std::optional<ResampledSource> DecodeLoadedResampled(TJPEGImage& jpeg, const ResampleTarget& target,
                                                     bool filterAside,
                                                     const std::atomic<bool>* stop = nullptr);

// A TIFF file stored plainly in strips (TiffRgbStrips), or an uncompressed 24-bit bitmap file
// (Bmp24Rows), read straight into the resampler a band of rows at a time, the rows of each
// core's share of the target read on that core. A TIFF the plan turns upright by its
// Orientation tag is read top row first into the resampler that turns it. Nothing for other
// files, for a plan made for another picture or whose target is not usable, and when reading
// fails: the job then loads the picture whole as usual, and meets any error there.
std::optional<ResampledSource> ReadTiffResampled(const std::string& path,
                                                 const ResampleTarget& target);
std::optional<ResampledSource> ReadBmpResampled(const std::string& path,
                                                const ResampleTarget& target);

// Decodes a picture file's picture (PNG, WebP, HEIF, AVIF), turned by the plan's orientation,
// row by row straight into the resampler. Nothing, having decoded nothing, when the plan is
// for another picture or its target is not usable. Errors are the reader's; the result is not
// encoded. stop, when given, is checked between rows, as DecodeLoadedResampled does.
std::optional<ResampledSource> ReadPictureResampled(PictureReader& reader,
                                                    const ResampleTarget& target,
                                                    const std::atomic<bool>* stop = nullptr);

}  // namespace brenvik
