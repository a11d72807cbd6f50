// HEIF and AVIF files through libheif, which decodes HEVC (libde265) and AV1 (dav1d or aom)
// pictures, composes grids and applies the file's rotation, mirroring and cropping. The
// primary image is decoded whole when the file is opened, then handed over row by row.

#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/ByteBuffer.h"
#include "base/FileIo.h"
#include "base/PathText.h"
#include "imaging/HeifInternals.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureReader.h"
#include "imaging/PixelRows.h"

namespace brenvik {

namespace {

// libheif refuses any image, grid tile or grid canvas with a side beyond this before
// decoding it. A grid is composed from the canvas size in its own data, which may disagree
// with the size the file states for the image: this bounds what such a file can make
// libheif allocate (a 16383 x 16383 canvas). 16384 is the side of the largest square picture
// of 4 bytes per pixel within the pixel-block ceiling.
constexpr int kMaxHeifSide = 16384;

using heif::Context;
using heif::Handle;
using heif::Image;

struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using DecodingOptions = std::unique_ptr<heif_decoding_options, OptionsFree>;

std::string KindOf(const std::string& path) {
    std::string extension = ExtensionOf(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "avif" ? "AVIF" : "HEIF";
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// The first metadata item of a type (and, for "mime", of a content type).
std::vector<std::uint8_t> MetadataItem(const heif_image_handle* handle, const char* type,
                                       const char* contentType = nullptr) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(
        handle, type, ids.data(), static_cast<int>(ids.size()));
    for (int i = 0; i < listed; ++i) {
        const heif_item_id id = ids[static_cast<std::size_t>(i)];
        if (contentType != nullptr &&
            std::strcmp(heif_image_handle_get_metadata_content_type(handle, id), contentType) !=
                0) {
            continue;
        }
        std::vector<std::uint8_t> bytes(heif_image_handle_get_metadata_size(handle, id));
        if (heif_image_handle_get_metadata(handle, id, bytes.data()).code == heif_error_Ok) {
            return bytes;
        }
    }
    return {};
}

// An Exif item starts with the offset of the TIFF header from the end of that field.
std::vector<std::uint8_t> ExifOfItem(const std::vector<std::uint8_t>& item) {
    if (item.size() < 4) {
        return {};
    }
    const std::uint64_t offset = BigEndian32(item.data());
    if (offset > item.size() - 4) {
        return {};
    }
    const std::size_t start = 4 + static_cast<std::size_t>(offset);
    return TiffStructuredExif(item.data() + start, item.size() - start);
}

std::vector<std::uint8_t> IccProfile(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) {
        return {};
    }
    std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
    if (profile.empty() ||
        heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) {
        return {};
    }
    return profile;
}

class HeifReader final : public PictureReader {
  public:
    explicit HeifReader(const std::string& path)
        : path_(path), kind_(KindOf(path)), data_(ReadWholeFile(path, kMaxSourceFileBytes)) {
        heif::InitialiseLibheif();
        context_.reset(heif_context_alloc());
        if (!context_) {
            throw OutOfResourcesError();
        }
        heif_context_set_maximum_image_size_limit(context_.get(), kMaxHeifSide);
        Check(heif_context_read_from_memory_without_copy(context_.get(), data_.data(), data_.size(),
                                                         nullptr));
        heif_image_handle* handle = nullptr;
        Check(heif_context_get_primary_image_handle(context_.get(), &handle));
        handle_.reset(handle);

        alpha_ = heif_image_handle_has_alpha_channel(handle) != 0;
        deep_ = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
        // The stored size, before rotation and cropping (which keep or reduce the pixel
        // count), in libheif's interleaved picture: 1 or 2 bytes per sample, 3 or 4 samples.
        const int pixelBytes = (deep_ ? 2 : 1) * (alpha_ ? 4 : 3);
        picture::CheckPictureSize(
            kind_, path_,
            static_cast<std::uint64_t>(std::max(heif_image_handle_get_width(handle), 0)),
            static_cast<std::uint64_t>(std::max(heif_image_handle_get_height(handle), 0)),
            static_cast<std::uint64_t>(pixelBytes));

        metadata_.icc = IccProfile(handle);
        metadata_.exif = ExifOfItem(MetadataItem(handle, "Exif"));
        metadata_.xmp = MetadataItem(handle, "mime", "application/rdf+xml");
        metadata_.decoderOriented = true;  // orientation stays 1

        // libheif 1.15 gives the size after rotation and cropping reliably only with the
        // decoded picture (the image handle's size depends on the order of the file's
        // properties), so the picture is decoded here.
        image_ = Decode();
        width_ = heif_image_get_width(image_.get(), heif_channel_interleaved);
        height_ = heif_image_get_height(image_.get(), heif_channel_interleaved);
        picture::CheckPictureSize(kind_, path_, static_cast<std::uint64_t>(std::max(width_, 0)),
                                  static_cast<std::uint64_t>(std::max(height_, 0)),
                                  static_cast<std::uint64_t>(pixelBytes));
    }

    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    const ImageMetadata& Metadata() const override { return metadata_; }

    void DecodeRows(const std::function<std::uint8_t*(std::size_t rowBytes)>& nextRow,
                    const std::function<void()>& rowDone) override {
        if (!image_) {
            throw picture::ReadFailure(kind_, path_, "The picture was decoded already");
        }
        const Image image = std::move(image_);
        int stride = 0;
        const std::uint8_t* plane =
            heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
        const std::size_t pixelBytes = (deep_ ? 2 : 1) * (alpha_ ? 4 : 3);
        if (plane == nullptr || bits < 1 || bits > 16 || stride < 0 ||
            static_cast<std::size_t>(stride) < pixelBytes * width_) {
            throw picture::ReadFailure(kind_, path_, "Decoding failed");
        }
        const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle_.get()) != 0;
        const auto width = static_cast<std::size_t>(width_);
        const std::size_t rowBytes = 3 * width;
        std::vector<std::uint16_t> samples;
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* decoded = plane + static_cast<std::size_t>(stride) * y;
            std::uint8_t* row = nextRow(rowBytes);
            if (!deep_) {
                alpha_ ? pixels::RgbaRowToBgr<255>(decoded, row, width, premultiplied)
                       : pixels::RgbRowToBgr<255>(decoded, row, width);
            } else {
                // Little-endian 16-bit words holding bits-bit samples.
                samples.resize(width * (alpha_ ? 4 : 3));
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    samples[i] =
                        static_cast<std::uint16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8));
                }
                ConvertDeepRow(samples.data(), row, width, bits, premultiplied);
            }
            rowDone();
        }
    }

  private:
    void Check(const heif_error& error) const {
        if (error.code != heif_error_Ok) {
            throw picture::ReadFailure(kind_, path_, heif::ErrorText(error, "Decoding failed"));
        }
    }

    Image Decode() const {
        const DecodingOptions options(heif_decoding_options_alloc());
        if (!options) {
            throw OutOfResourcesError();
        }
        options->convert_hdr_to_8bit = 0;  // rounded here, (v * 255 + max / 2) / max
        // AV1 goes to libheif's first choice, dav1d: a third faster than libaom here (bench
        // W6). Given an AV1 item without bytes - a damaged file - dav1d 1.0 prints a line to
        // the standard error and libheif 1.15 leaks 40 bytes of it; libaom would not, but
        // libheif decodes an alpha plane with dav1d whatever decoder is asked for, so the
        // slower decoder would not even spare damaged files that.
        const heif_chroma chroma =
            deep_
                ? (alpha_ ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                : (alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        heif_image* image = nullptr;
        const heif_error error =
            heif_decode_image(handle_.get(), &image, heif_colorspace_RGB, chroma, options.get());
        Image owned(image);
        Check(error);
        if (!owned) {
            throw picture::ReadFailure(kind_, path_, "Decoding failed");
        }
        return owned;
    }

    void ConvertDeepRow(const std::uint16_t* samples, std::uint8_t* row, std::size_t width,
                        int bits, bool premultiplied) const {
        switch (bits) {
            case 10:
                return ConvertRow<1023>(samples, row, width, premultiplied);
            case 12:
                return ConvertRow<4095>(samples, row, width, premultiplied);
            case 16:
                return ConvertRow<65535>(samples, row, width, premultiplied);
            default:
                break;
        }
        // Other depths are rare: composited one sample at a time.
        const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
        const std::size_t channels = alpha_ ? 4 : 3;
        for (std::size_t x = 0; x < width; ++x, samples += channels, row += 3) {
            const std::uint32_t a = alpha_ ? samples[3] : max;
            for (int c = 0; c < 3; ++c) {
                row[c] = CompositeOverWhite(samples[2 - c], a, max, premultiplied);
            }
        }
    }

    template <std::uint32_t Max>
    void ConvertRow(const std::uint16_t* samples, std::uint8_t* row, std::size_t width,
                    bool premultiplied) const {
        alpha_ ? pixels::RgbaRowToBgr<Max>(samples, row, width, premultiplied)
               : pixels::RgbRowToBgr<Max>(samples, row, width);
    }

    std::string path_;
    std::string kind_;
    ByteBuffer data_;
    Context context_;
    Handle handle_;
    Image image_;  // decoded when opened, handed over by DecodeRows
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool alpha_ = false;
    bool deep_ = false;  // more than 8 bits per sample
    ImageMetadata metadata_;
};

}  // namespace

std::unique_ptr<PictureReader> OpenHeif(const std::string& path) {
    return std::make_unique<HeifReader>(path);
}

}  // namespace brenvik
