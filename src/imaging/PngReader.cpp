// PNG files through libspng, which reports every failure as a return code (no longjmp
// through our frames, unlike libpng) and decodes a little faster than libpng (bench/PngBench).

#include <spng.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/ByteBuffer.h"
#include "base/FileIo.h"
#include "imaging/Exif.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureReader.h"
#include "imaging/PixelRows.h"

namespace brenvik {

namespace {

const std::string kKind = "PNG";

// Ancillary chunks (profiles, text, EXIF) are held in memory, and compressed ones inflated:
// a few bytes of zlib stream could claim gigabytes. Real profiles and XMP packets are well
// below these; a file beyond them fails.
constexpr std::size_t kMaxChunkBytes = std::size_t{16} << 20;       // one chunk
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{64} << 20;  // all of them, inflated

// The keyword of the iTXt chunk that holds an XMP packet.
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

std::string Reason(int code) {
    switch (code) {
        case SPNG_ESIGNATURE:
            return "Not a PNG file";
        case SPNG_EMEM:
        case SPNG_ECHUNK_LIMITS:
            return "A chunk holds more data than this program reads";
        default: {
            std::string text = spng_strerror(code);
            if (!text.empty()) {
                text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            }
            return text;
        }
    }
}

// A decoder over the file's bytes, which must outlive it.
Context NewContext(const ByteBuffer& data) {
    Context context(spng_ctx_new(0));
    if (!context) {
        throw OutOfResourcesError();
    }
    spng_set_chunk_limits(context.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    spng_set_png_buffer(context.get(), data.data(), data.size());
    return context;
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// Whether an eXIf or iTXt chunk follows the image data. The decoder reads such chunks only once
// the pixels are decoded, and a few writers put EXIF or XMP there; the orientation must be
// known before decoding. This walks only the chunks' length and type fields; libspng reads
// and checks their contents.
bool MetadataAfterImageData(const ByteBuffer& data) {
    constexpr std::size_t kSignatureBytes = 8;
    bool imageDataSeen = false;
    std::size_t at = kSignatureBytes;
    while (data.size() >= 12 && at <= data.size() - 12) {
        const std::uint32_t length = BigEndian32(data.data() + at);
        const char* type = reinterpret_cast<const char*>(data.data() + at + 4);
        if (std::memcmp(type, "IDAT", 4) == 0) {
            imageDataSeen = true;
        } else if (imageDataSeen &&
                   (std::memcmp(type, "eXIf", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0)) {
            return true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        if (length > data.size() - at - 12) {
            break;
        }
        at += 12 + std::size_t{length};
    }
    return false;
}

// The metadata libspng has read so far; members it has not met stay as they are.
void CollectMetadata(spng_ctx* context, ImageMetadata& metadata) {
    spng_iccp iccp{};
    if (metadata.icc.empty() && spng_get_iccp(context, &iccp) == 0 && iccp.profile != nullptr) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(iccp.profile);
        metadata.icc.assign(bytes, bytes + iccp.profile_len);
    }
    spng_exif exif{};
    if (metadata.exif.empty() && spng_get_exif(context, &exif) == 0 && exif.data != nullptr) {
        metadata.exif =
            TiffStructuredExif(reinterpret_cast<const std::uint8_t*>(exif.data), exif.length);
    }
    std::uint32_t textCount = 0;
    if (metadata.xmp.empty() && spng_get_text(context, nullptr, &textCount) == 0 && textCount > 0) {
        std::vector<spng_text> texts(textCount);
        if (spng_get_text(context, texts.data(), &textCount) != 0) {
            return;
        }
        for (const spng_text& text : texts) {
            if (text.type == SPNG_ITXT && std::strcmp(text.keyword, kXmpKeyword) == 0 &&
                text.text != nullptr) {
                metadata.xmp.assign(text.text, text.text + text.length);
                break;
            }
        }
    }
}

// Decodes the pixels of a second decoder into one scratch row, only to reach the chunks after
// the image data. A failure leaves the metadata as the first pass found it: the picture's own
// decoding reports it.
void CollectMetadataAfterImageData(const ByteBuffer& data, ImageMetadata& metadata) {
    Context context = NewContext(data);
    std::size_t imageBytes = 0;
    spng_ihdr header{};
    if (spng_get_ihdr(context.get(), &header) != 0 ||
        spng_decoded_image_size(context.get(), SPNG_FMT_PNG, &imageBytes) != 0 ||
        spng_decode_image(context.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) != 0) {
        return;
    }
    std::vector<std::uint8_t> row(imageBytes / header.height);
    int status = 0;
    while (status == 0) {
        status = spng_decode_scanline(context.get(), row.data(), row.size());
    }
    if (status == SPNG_EOI) {
        CollectMetadata(context.get(), metadata);
    }
}

class PngReader final : public PictureReader {
  public:
    explicit PngReader(const std::string& path)
        : path_(path),
          data_(ReadWholeFile(path, kMaxSourceFileBytes)),
          context_(NewContext(data_)) {
        Check(spng_get_ihdr(context_.get(), &header_));
        ChooseFormat();
        // An interlaced picture is decoded whole before its first row is complete.
        picture::CheckPictureSize(
            kKind, path_, header_.width, header_.height,
            header_.interlace_method != SPNG_INTERLACE_NONE ? decodedPixelBytes_ : 3);
        CollectMetadata(context_.get(), metadata_);
        if ((metadata_.exif.empty() || metadata_.xmp.empty()) && MetadataAfterImageData(data_)) {
            CollectMetadataAfterImageData(data_, metadata_);
        }
        metadata_.orientation = ExifOrientation(metadata_.exif);
    }

    std::int32_t Width() const override { return static_cast<std::int32_t>(header_.width); }
    std::int32_t Height() const override { return static_cast<std::int32_t>(header_.height); }
    const ImageMetadata& Metadata() const override { return metadata_; }

    void DecodeRows(const std::function<std::uint8_t*(std::size_t rowBytes)>& nextRow,
                    const std::function<void()>& rowDone) override {
        Check(spng_decode_image(context_.get(), nullptr, 0, format_,
                                SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
        const std::size_t decodedRowBytes = decodedPixelBytes_ * header_.width;
        const std::size_t rowBytes = 3 * static_cast<std::size_t>(header_.width);
        if (header_.interlace_method == SPNG_INTERLACE_NONE) {
            std::vector<std::uint8_t> decoded(decodedRowBytes);
            for (std::uint32_t y = 0; y < header_.height; ++y) {
                DecodeRow(decoded.data(), decodedRowBytes, y + 1 == header_.height);
                ConvertRow(decoded.data(), nextRow(rowBytes));
                rowDone();
            }
            return;
        }
        // Each pass fills some pixels of some rows: the rows are complete only at the end.
        LargeBlockPtr whole = AllocatePixelBlock(decodedRowBytes * header_.height);
        // Adam7 has fewer than two scanlines per row in all its passes together.
        const std::uint64_t maxScanlines = 2 * std::uint64_t{header_.height} + 8;
        for (std::uint64_t scanline = 0;; ++scanline) {
            spng_row_info info{};
            Check(spng_get_row_info(context_.get(), &info));
            if (info.row_num >= header_.height || scanline >= maxScanlines) {
                throw picture::ReadFailure(kKind, path_, Reason(SPNG_EINTERNAL));
            }
            const int status = spng_decode_row(
                context_.get(), whole.get() + decodedRowBytes * info.row_num, decodedRowBytes);
            if (status == SPNG_EOI) {
                break;
            }
            Check(status);
        }
        for (std::uint32_t y = 0; y < header_.height; ++y) {
            ConvertRow(whole.get() + decodedRowBytes * y, nextRow(rowBytes));
            rowDone();
        }
    }

  private:
    void Check(int status) const {
        if (status != 0) {
            throw picture::ReadFailure(kKind, path_, Reason(status));
        }
    }

    // 16-bit samples are kept whole for their own rounding; alpha or a transparent colour
    // needs the alpha channel; anything else decodes straight to R, G, B.
    void ChooseFormat() {
        spng_trns transparency{};
        const bool alpha = header_.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                           header_.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                           spng_get_trns(context_.get(), &transparency) == 0;
        if (header_.bit_depth == 16) {
            format_ = SPNG_FMT_RGBA16;
            decodedPixelBytes_ = 8;
        } else if (alpha) {
            format_ = SPNG_FMT_RGBA8;
            decodedPixelBytes_ = 4;
        } else {
            format_ = SPNG_FMT_RGB8;
            decodedPixelBytes_ = 3;
        }
    }

    // The last row ends the image: libspng then says so instead of 0.
    void DecodeRow(std::uint8_t* row, std::size_t bytes, bool last) {
        const int status = spng_decode_row(context_.get(), row, bytes);
        if (status != 0 && !(last && status == SPNG_EOI)) {
            Check(status == SPNG_EOI ? SPNG_EINTERNAL : status);
        }
    }

    void ConvertRow(const std::uint8_t* decoded, std::uint8_t* row) const {
        const std::size_t width = header_.width;
        switch (format_) {
            case SPNG_FMT_RGBA16: {
                // Host-endian 16-bit samples, at an even address (rows of 8 bytes per pixel in
                // a vector or a large block).
                const auto* samples = reinterpret_cast<const std::uint16_t*>(decoded);
                pixels::RgbaRowToBgr<65535>(samples, row, width, false);
                break;
            }
            case SPNG_FMT_RGBA8:
                pixels::RgbaRowToBgr<255>(decoded, row, width, false);
                break;
            default:
                pixels::RgbRowToBgr<255>(decoded, row, width);
                break;
        }
    }

    std::string path_;
    ByteBuffer data_;
    Context context_;
    spng_ihdr header_{};
    int format_ = SPNG_FMT_RGB8;
    std::size_t decodedPixelBytes_ = 3;
    ImageMetadata metadata_;
};

}  // namespace

std::unique_ptr<PictureReader> OpenPng(const std::string& path) {
    return std::make_unique<PngReader>(path);
}

}  // namespace brenvik
