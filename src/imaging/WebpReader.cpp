// WebP files through libwebp: its demuxer checks the container and its animation decoder
// composes an animation's first frame on the canvas. The picture is decoded whole, then
// handed over row by row. The ICCP, EXIF and XMP chunks, and where an animation's first frame
// ends, come from a walk over the container's chunks (ReadLayout), so that neither a huge
// metadata chunk nor millions of frames are held.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/ByteBuffer.h"
#include "base/FileIo.h"
#include "base/Translate.h"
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
            return Tr("Out of memory");
        case VP8_STATUS_INVALID_PARAM:
            return Tr("Invalid parameter");
        case VP8_STATUS_BITSTREAM_ERROR:
            return Tr("Bitstream error");
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return Tr("Unsupported feature");
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return Tr("Not enough data");
        default:
            return Tr("Decoding failed");
    }
}

// Metadata chunks beyond this are not carried (no real profile, EXIF or XMP packet comes
// near it), nor read.
constexpr std::size_t kMaxMetadataBytes = std::size_t{16} << 20;

// The flags of the VP8X chunk: the demuxer keeps a metadata chunk only when its flag is set.
constexpr std::uint32_t kIccFlag = 0x20;
constexpr std::uint32_t kExifFlag = 0x08;
constexpr std::uint32_t kXmpFlag = 0x04;

std::uint32_t LittleEndian24(const std::uint8_t* bytes) {
    return bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16);
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return LittleEndian24(bytes) | (std::uint32_t{bytes[3]} << 24);
}

// A chunk's payload within the file.
struct Span {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// What the walk over a WebP container's top-level chunks finds.
struct Layout {
    std::uint32_t flags = 0;  // of the VP8X chunk; 0 for a file without one
    Span icc, exif, xmp;      // the first chunk of each
    // The end of the first ANMF chunk (0 when there is none), the first frame's size, and the
    // bytes a pixel of it that its decoding holds besides the canvas: a lossless picture's
    // 4-byte pixels, or the alpha plane of a lossy one (1 byte) and the lossless picture its
    // alpha is coded as (up to 4).
    std::size_t firstFrameEnd = 0;
    std::uint64_t frameWidth = 0;
    std::uint64_t frameHeight = 0;
    std::uint64_t frameBytesPerPixel = 0;
};

// The bytes a pixel that decoding a frame's sub-chunks (ALPH, VP8, VP8L) holds in libwebp.
std::uint64_t DecoderBytesPerPixel(const std::uint8_t* data, std::size_t size) {
    bool alpha = false;
    for (std::size_t at = 0; size >= 8 && at <= size - 8;) {
        const std::string_view fourcc(reinterpret_cast<const char*>(data + at), 4);
        if (fourcc == "VP8L") {
            return 4;
        }
        if (fourcc == "VP8 ") {
            return alpha ? 5 : 0;
        }
        alpha = alpha || fourcc == "ALPH";
        const std::uint64_t next = at + 8 + std::uint64_t{LittleEndian32(data + at + 4)};
        at = static_cast<std::size_t>(std::min<std::uint64_t>(next + (next & 1), size));
    }
    return 0;
}

// Walks the chunks of the RIFF container, as far as the file holds them. Only their headers
// are read, and the payload of the VP8X chunk and of the first ANMF chunk's header.
Layout ReadLayout(const ByteBuffer& file) {
    Layout layout;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0) {
        return layout;
    }
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(file.size(), 8 + std::uint64_t{LittleEndian32(file.data() + 4)}));
    for (std::size_t at = 12; end >= 8 && at <= end - 8;) {
        const std::string_view fourcc(reinterpret_cast<const char*>(file.data() + at), 4);
        const std::uint32_t size = LittleEndian32(file.data() + at + 4);
        if (size > end - at - 8) {
            break;
        }
        const Span payload{file.data() + at + 8, size};
        if (fourcc == "VP8X" && at == 12 && size >= 4) {
            layout.flags = LittleEndian32(payload.data);
        } else if (fourcc == "ICCP" && layout.icc.data == nullptr) {
            layout.icc = payload;
        } else if (fourcc == "EXIF" && layout.exif.data == nullptr) {
            layout.exif = payload;
        } else if (fourcc == "XMP " && layout.xmp.data == nullptr) {
            layout.xmp = payload;
        } else if (fourcc == "ANMF" && layout.firstFrameEnd == 0 && size >= 16) {
            layout.firstFrameEnd = at + 8 + size + (size & 1);
            layout.frameWidth = LittleEndian24(payload.data + 6) + std::uint64_t{1};
            layout.frameHeight = LittleEndian24(payload.data + 9) + std::uint64_t{1};
            layout.frameBytesPerPixel = DecoderBytesPerPixel(payload.data + 16, size - 16);
        }
        at += 8 + std::size_t{size} + (size & 1);
    }
    layout.firstFrameEnd = std::min(layout.firstFrameEnd, end);
    return layout;
}

// A metadata chunk's bytes, when its flag is set and it is within kMaxMetadataBytes.
std::vector<std::uint8_t> Carried(const Layout& layout, const Span& chunk, std::uint32_t flag) {
    if ((layout.flags & flag) == 0 || chunk.data == nullptr || chunk.size > kMaxMetadataBytes) {
        return {};
    }
    return std::vector<std::uint8_t>(chunk.data, chunk.data + chunk.size);
}

class WebpReader final : public PictureReader {
  public:
    explicit WebpReader(const std::string& path)
        : path_(path), data_(ReadWholeFile(path, kMaxSourceFileBytes)) {
        const VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features_);
        if (status != VP8_STATUS_OK) {
            throw Failure(status == VP8_STATUS_NOT_ENOUGH_DATA && data_.size() < 12
                              ? Tr("Not a WebP file")
                              : Reason(status));
        }
        const Layout layout = ReadLayout(data_);
        CheckDecoderSize(layout);
        // An animation is shown by its first frame: the demuxer and the animation decoder are
        // given the container up to the end of that frame, and never see the others.
        std::size_t demuxed = data_.size();
        if (features_.has_animation) {
            if (layout.firstFrameEnd == 0) {
                throw Failure(Tr("Bitstream error"));
            }
            demuxed = layout.firstFrameEnd;
            const auto riffSize = static_cast<std::uint32_t>(demuxed - 8);
            for (int i = 0; i < 4; ++i) {
                data_.data()[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
            }
        }
        animationData_ = WebPData{data_.data(), demuxed};
        demuxer_.reset(WebPDemux(&animationData_));
        if (demuxer_) {
            metadata_.icc = Carried(layout, layout.icc, kIccFlag);
            const std::vector<std::uint8_t> exif = Carried(layout, layout.exif, kExifFlag);
            metadata_.exif = TiffStructuredExif(exif.data(), exif.size());
            metadata_.xmp = Carried(layout, layout.xmp, kXmpFlag);
            metadata_.orientation = ExifOrientation(metadata_.exif);
        } else if (features_.has_animation) {
            throw Failure(Tr("Bitstream error"));
        }
    }

    std::int32_t Width() const override { return features_.width; }
    std::int32_t Height() const override { return features_.height; }
    const ImageMetadata& Metadata() const override { return metadata_; }
    std::uint64_t DecodingBytes() const override { return data_.size() + decodingBytes_; }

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

    // What decoding holds at once, against the pixel-block ceiling: the picture as 4-byte
    // pixels, and libwebp's own buffers (a lossless picture decodes into 4-byte pixels of its
    // own first; a lossy one's alpha takes a plane and the lossless picture it is coded as).
    // An animation's decoder holds the canvas twice (the frame and the one before it), and
    // decodes its first frame into it.
    void CheckDecoderSize(const Layout& layout) {
        const auto width = static_cast<std::uint64_t>(features_.width);
        const auto height = static_cast<std::uint64_t>(features_.height);
        std::uint64_t bytesPerPixel = 4;
        std::uint64_t decoderBytes = 0;
        if (features_.has_animation) {
            bytesPerPixel = 8;
            // A frame beyond the canvas is the demuxer's to refuse.
            decoderBytes = std::min(layout.frameWidth, width) *
                           std::min(layout.frameHeight, height) * layout.frameBytesPerPixel;
        } else if (features_.format == 2) {
            bytesPerPixel += 4;
        } else if (features_.has_alpha) {
            bytesPerPixel += 5;
        }
        picture::CheckPictureSize(kKind, path_, width, height, bytesPerPixel);
        decodingBytes_ = width * height * bytesPerPixel + decoderBytes;
        if (decodingBytes_ > kMaxPixelBlockBytes) {
            throw Failure(Tr("The picture is too large"));
        }
    }

    // The canvas after the first frame (R, G, B, A, not premultiplied), owned by the
    // animation decoder.
    const std::uint8_t* DecodeFirstFrame() {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) {
            throw Failure(Tr("Invalid parameter"));
        }
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        animation_.reset(WebPAnimDecoderNew(&animationData_, &options));
        WebPAnimInfo info{};
        if (!animation_ || !WebPAnimDecoderGetInfo(animation_.get(), &info)) {
            throw Failure(Tr("Bitstream error"));
        }
        if (static_cast<int>(info.canvas_width) != features_.width ||
            static_cast<int>(info.canvas_height) != features_.height) {
            throw Failure(Tr("Bitstream error"));
        }
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(animation_.get(), &canvas, &timestamp) || canvas == nullptr) {
            throw Failure(Tr("Bitstream error"));
        }
        return canvas;
    }

    std::string path_;
    ByteBuffer data_;
    WebPBitstreamFeatures features_{};
    WebPData animationData_{};  // what the demuxer and the animation decoder see of data_
    Demuxer demuxer_;
    AnimationDecoder animation_;
    ImageMetadata metadata_;
    std::uint64_t decodingBytes_ = 0;  // libwebp's buffers and the picture, as checked
};

}  // namespace

std::unique_ptr<PictureReader> OpenWebp(const std::string& path) {
    return std::make_unique<WebpReader>(path);
}

}  // namespace brenvik
