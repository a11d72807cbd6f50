// AVIF outputs through libheif, which the HEIF/AVIF reader uses already, and its AV1 encoder
// libaom. bench/EncoderBench (BM_Avif, quality 80; processor time, bytes, PSNR of the picture
// decoded again; the whole table is in the README) held it against libavif 0.11 with each of
// its encoders at the same quantizer:
//
//                          photo 800 x 600      photo 1600 x 1200     screenshot 1600 x 1200
//   libheif + libaom, 8    193 ms 102 KB 39.3   450 ms  302 KB 42.5    545 ms 203 KB 33.6
//   libavif + libaom, 8    192 ms 102 KB 39.3   447 ms  302 KB 42.4    537 ms 203 KB 33.5
//   libavif + rav1e, 8    1220 ms 118 KB 40.3  4215 ms  302 KB 43.9   4878 ms 729 KB 33.3
//   libheif + libaom, 6    418 ms 103 KB 39.7  1352 ms  284 KB 44.0   8205 ms 149 KB 33.6
//   libheif + libaom, 7    404 ms 102 KB 39.4   950 ms  287 KB 43.2   5369 ms 132 KB 33.6
//   libheif + libaom, 9     75 ms 106 KB 39.3   165 ms  340 KB 41.5    259 ms 728 KB 33.1
//
// Through either library libaom makes the same picture in the same time, so the program keeps
// to the one library it links already; rav1e takes six to nine times as long, and SVT-AV1
// does not keep to the quantizer (2.4 times the bytes) and prints its settings on the standard
// error. Speed 8: speed 9 is three times as fast on photographs but makes a screenshot 3.6
// times as large, and speeds 6 and 7 take two to fifteen times as long for a few per cent
// fewer bytes on photographs.

#include <libheif/heif.h>

#include <memory>
#include <new>
#include <string>

#include "base/Translate.h"
#include "imaging/HeifInternals.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureWriter.h"

namespace brenvik {

namespace {

const std::string kKind = "AVIF";

// libaom's speed (cpu-used), and its worker threads. With two threads or more libaom makes
// the same bytes whatever their number, but other bytes than with one: the number is fixed
// here, never taken from the machine.
constexpr int kAv1Speed = 8;
// libaom's widest and tallest picture.
constexpr std::int32_t kMaxAv1Side = 65536;
constexpr int kAv1Threads = 2;

struct EncoderRelease {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct EncodingOptionsFree {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};
using Encoder = std::unique_ptr<heif_encoder, EncoderRelease>;
using EncodingOptions = std::unique_ptr<heif_encoding_options, EncodingOptionsFree>;
using WritableImage = std::unique_ptr<heif_image, heif::ImageRelease>;

// libheif hands over the whole file in one call. No C++ exception may pass through libheif.
extern "C" heif_error AppendHeifOutput(heif_context*, const void* data, size_t size, void* output) {
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<ByteBuffer*>(output)->assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified,
                TrLater("Out of memory")};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

class Writer {
  public:
    explicit Writer(const std::string& path) : path_(path) {
        heif::InitialiseLibheif();
        context_.reset(heif_context_alloc());
        if (!context_) {
            throw OutOfResourcesError();
        }
    }

    void Encode(const Bitmap& source, int quality, const OutputMetadata& metadata, int speed) {
        const WritableImage image = Picture(source, metadata.icc);
        const Encoder encoder = Av1Encoder(quality, speed);
        const EncodingOptions options(heif_encoding_options_alloc());
        if (!options) {
            throw OutOfResourcesError();
        }
        // The profile says what the colours mean; the nclx box beside it says how the
        // samples were turned from RGB to YCbCr.
        options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
        heif_image_handle* handle = nullptr;
        const heif_error error = heif_context_encode_image(context_.get(), image.get(),
                                                           encoder.get(), options.get(), &handle);
        const heif::Handle owned(handle);
        Check(error);
        if (!metadata.exif.empty()) {
            Check(heif_context_add_exif_metadata(context_.get(), owned.get(), metadata.exif.data(),
                                                 static_cast<int>(metadata.exif.size())));
        }
        if (!metadata.xmp.empty()) {
            Check(heif_context_add_XMP_metadata(context_.get(), owned.get(), metadata.xmp.data(),
                                                static_cast<int>(metadata.xmp.size())));
        }
    }

    ByteBuffer Bytes() const {
        ByteBuffer bytes;
        heif_writer writer{1, AppendHeifOutput};
        Check(heif_context_write(context_.get(), &writer, &bytes));
        return bytes;
    }

  private:
    void Check(const heif_error& error) const {
        if (error.code != heif_error_Ok) {
            // libheif's own texts are shown as they are; this writer's ("Out of memory") in
            // the user's language.
            throw picture::WriteFailure(kKind, path_,
                                        Tr(heif::ErrorText(error, Tr("Encoding failed")).c_str()));
        }
    }

    // The picture as libheif's interleaved R, G, B, with its profile.
    WritableImage Picture(const Bitmap& source, const std::vector<std::uint8_t>& icc) const {
        const std::int32_t width = source.Width();
        const std::int32_t height = source.Height();
        heif_image* created = nullptr;
        const heif_error error = heif_image_create(width, height, heif_colorspace_RGB,
                                                   heif_chroma_interleaved_RGB, &created);
        WritableImage image(created);
        Check(error);
        Check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8));
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        if (plane == nullptr || stride < 3 * width) {
            throw picture::WriteFailure(kKind, path_, Tr("Out of memory"));
        }
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* bgr = source.RowPointer(y);
            std::uint8_t* rgb = plane + static_cast<std::size_t>(stride) * y;
            for (std::int32_t x = 0; x < width; ++x, bgr += 3, rgb += 3) {
                rgb[0] = bgr[2];
                rgb[1] = bgr[1];
                rgb[2] = bgr[0];
            }
        }
        if (!icc.empty()) {
            Check(heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size()));
        }
        return image;
    }

    Encoder Av1Encoder(int quality, int speed) const {
        const heif_encoder_descriptor* descriptor = nullptr;
        if (heif_get_encoder_descriptors(heif_compression_AV1, "aom", &descriptor, 1) != 1) {
            throw picture::WriteFailure(kKind, path_, Tr("No AV1 encoder is installed"));
        }
        heif_encoder* created = nullptr;
        const heif_error error = heif_context_get_encoder(context_.get(), descriptor, &created);
        Encoder encoder(created);
        Check(error);
        Check(heif_encoder_set_lossy_quality(encoder.get(), quality));
        Check(heif_encoder_set_parameter_integer(encoder.get(), "speed", speed));
        Check(heif_encoder_set_parameter_integer(encoder.get(), "threads", kAv1Threads));
        Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", "420"));
        return encoder;
    }

    std::string path_;
    heif::Context context_;
};

}  // namespace

ByteBuffer heif::EncodeAvifWith(const Bitmap& picture, int quality, const OutputMetadata& metadata,
                                const std::string& path, int speed) {
    if (picture.Empty()) {
        throw picture::WriteFailure(kKind, path, Tr("The picture has no pixels"));
    }
    if (picture.Width() > kMaxAv1Side || picture.Height() > kMaxAv1Side) {
        throw picture::WriteFailure(kKind, path,
                                    Fill(Tr("The picture is too large for AVIF (%1 pixels a "
                                            "side at most)"),
                                         {std::to_string(kMaxAv1Side)}));
    }
    Bitmap converted;
    Writer writer(path);
    writer.Encode(picture::AsRgb24(picture, converted), quality, metadata, speed);
    return writer.Bytes();
}

ByteBuffer EncodeAvif(const Bitmap& picture, int quality, const OutputMetadata& metadata,
                      const std::string& path) {
    return heif::EncodeAvifWith(picture, quality, metadata, path, kAv1Speed);
}

}  // namespace brenvik
