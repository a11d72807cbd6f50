// WebP files through libwebp: its demuxer for the ICCP, EXIF and XMP chunks and for
// animations, whose first frame is composed on the canvas by its animation decoder. The
// picture is decoded whole, then handed over row by row.

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "base/ByteBuffer.h"
#include "base/FileIo.h"
#include "imaging/Exif.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureReader.h"
#include "imaging/PixelRows.h"

namespace brenvik {

namespace {

const std::string kKind = "WebP";

struct DemuxerDelete {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxerDelete>;

struct AnimationDecoderDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
using AnimationDecoder = std::unique_ptr<WebPAnimDecoder, AnimationDecoderDelete>;

// libwebp names its failures only by code.
std::string Reason(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "Out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "Invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "Bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "Unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "Not enough data";
        default:
            return "Decoding failed";
    }
}

std::vector<std::uint8_t> Chunk(const WebPDemuxer* demuxer, const char* fourcc) {
    WebPChunkIterator iterator{};
    std::vector<std::uint8_t> bytes;
    if (WebPDemuxGetChunk(demuxer, fourcc, 1, &iterator)) {
        bytes.assign(iterator.chunk.bytes, iterator.chunk.bytes + iterator.chunk.size);
        WebPDemuxReleaseChunkIterator(&iterator);
    }
    return bytes;
}

class WebpReader final : public PictureReader {
  public:
    explicit WebpReader(const std::string& path)
        : path_(path), data_(ReadWholeFile(path, kMaxSourceFileBytes)) {
        const VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features_);
        if (status != VP8_STATUS_OK) {
            throw Failure(status == VP8_STATUS_NOT_ENOUGH_DATA && data_.size() < 12
                              ? "Not a WebP file"
                              : Reason(status));
        }
        // The animation decoder holds the canvas twice (the frame and the one before it).
        picture::CheckPictureSize(kKind, path_, static_cast<std::uint64_t>(features_.width),
                                  static_cast<std::uint64_t>(features_.height),
                                  features_.has_animation ? 8 : 4);
        const WebPData webpData{data_.data(), data_.size()};
        demuxer_.reset(WebPDemux(&webpData));
        if (demuxer_) {
            metadata_.icc = Chunk(demuxer_.get(), "ICCP");
            const std::vector<std::uint8_t> exif = Chunk(demuxer_.get(), "EXIF");
            metadata_.exif = TiffStructuredExif(exif.data(), exif.size());
            metadata_.xmp = Chunk(demuxer_.get(), "XMP ");
            metadata_.orientation = ExifOrientation(metadata_.exif);
        } else if (features_.has_animation) {
            throw Failure("Bitstream error");
        }
    }

    std::int32_t Width() const override { return features_.width; }
    std::int32_t Height() const override { return features_.height; }
    const ImageMetadata& Metadata() const override { return metadata_; }

    void DecodeRows(const std::function<std::uint8_t*(std::size_t rowBytes)>& nextRow,
                    const std::function<void()>& rowDone) override {
        const auto width = static_cast<std::size_t>(features_.width);
        const std::size_t rowBytes = 3 * width;
        if (features_.has_animation) {
            const std::uint8_t* canvas = DecodeFirstFrame();
            for (int y = 0; y < features_.height; ++y) {
                pixels::RgbaRowToBgr<255>(canvas + 4 * width * y, nextRow(rowBytes), width, false);
                rowDone();
            }
            return;
        }
        // Always with alpha: a lossless picture that declares none may still hold transparent
        // pixels (a colour index beyond its palette), which dwebp shows as such.
        const std::size_t stride = 4 * width;
        const std::size_t bytes = stride * static_cast<std::size_t>(features_.height);
        LargeBlockPtr picture = AllocatePixelBlock(bytes);
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        config.output.colorspace = MODE_RGBA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = picture.get();
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = bytes;
        const VP8StatusCode status = WebPDecode(data_.data(), data_.size(), &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) {
            throw Failure(Reason(status));
        }
        for (int y = 0; y < features_.height; ++y) {
            pixels::RgbaRowToBgr<255>(picture.get() + stride * y, nextRow(rowBytes), width, false);
            rowDone();
        }
    }

  private:
    Error Failure(const std::string& reason) const {
        return picture::ReadFailure(kKind, path_, reason);
    }

    // The canvas after the first frame (R, G, B, A, not premultiplied), owned by the
    // animation decoder.
    const std::uint8_t* DecodeFirstFrame() {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) {
            throw Failure("Invalid parameter");
        }
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData webpData{data_.data(), data_.size()};
        animation_.reset(WebPAnimDecoderNew(&webpData, &options));
        WebPAnimInfo info{};
        if (!animation_ || !WebPAnimDecoderGetInfo(animation_.get(), &info)) {
            throw Failure("Bitstream error");
        }
        if (static_cast<int>(info.canvas_width) != features_.width ||
            static_cast<int>(info.canvas_height) != features_.height) {
            throw Failure("Bitstream error");
        }
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(animation_.get(), &canvas, &timestamp) || canvas == nullptr) {
            throw Failure("Bitstream error");
        }
        return canvas;
    }

    std::string path_;
    ByteBuffer data_;
    WebPBitstreamFeatures features_{};
    Demuxer demuxer_;
    AnimationDecoder animation_;
    ImageMetadata metadata_;
};

}  // namespace

std::unique_ptr<PictureReader> OpenWebp(const std::string& path) {
    return std::make_unique<WebpReader>(path);
}

}  // namespace brenvik
