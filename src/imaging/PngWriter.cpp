// PNG outputs through libpng: 8-bit RGB, lossless, every row filtered alike. Every libpng
// call runs under png::RunGuarded (PngInternals.h).
//
// Compression (bench/EncoderBench, BM_PngSettings: processor time and bytes of every zlib
// level and row filter on a photograph at 800 x 600 and 1600 x 1200 and on a screenshot-like
// 1600 x 1200 picture; the whole table is in the README):
//
//                   photo 800 x 600    photo 1600 x 1200   screenshot 1600 x 1200
//   level 1, sub     28 ms   858 KB      98 ms  2891 KB       36 ms   817 KB
//   level 3, sub     48 ms   840 KB     173 ms  2784 KB       48 ms   767 KB
//   level 6, sub    149 ms   847 KB     515 ms  2832 KB       95 ms   664 KB
//   level 6, all    198 ms   832 KB     778 ms  2827 KB      140 ms   675 KB  (Pillow's way)
//
// With sub, level 3 makes the smallest photographs of every level up to 6 (zlib's lazy matching
// from level 4 on finds nothing in grain) at a third of level 6's time; a screenshot comes out 15%
// larger than at level 6, in half the time. Sub, the cheapest filter, is within 2% of the best
// filter at that level on each picture; libpng's choice per row ("all") costs 45-120% more
// time for at most 1.3% fewer bytes.

#include <png.h>

#include <new>
#include <string>

#include "base/Translate.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureWriter.h"
#include "imaging/PngInternals.h"

namespace brenvik {

namespace {

const std::string kKind = "PNG";

constexpr int kPngCompressionLevel = 3;
constexpr int kPngRowFilter = PNG_FILTER_SUB;

// The keyword of the iTXt chunk that holds an XMP packet, and the iCCP chunk's profile name
// (any keyword will do; readers take the profile by its bytes).
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
constexpr char kProfileName[] = "ICC profile";

struct Output {
    ByteBuffer* bytes = nullptr;
    bool outOfMemory = false;
};

// A C++ exception must not leave this callback through libpng; a failed append becomes
// libpng's error, raised once the catch block is left.
extern "C" void AppendPngOutput(png_structp png, png_bytep data, png_size_t count) {
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    try {
        output->bytes->insert(output->bytes->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        output->outOfMemory = true;
    }
    if (output->outOfMemory) {
        png_error(png, TrLater("Out of memory"));
    }
}

extern "C" void FlushPngOutput(png_structp) {}

// Warnings (a profile left out among them) are not shown.
extern "C" void IgnorePngWarning(png_structp, png_const_charp) {}

// One libpng write into memory.
class Encoder {
  public:
    Encoder(ByteBuffer& bytes, const std::string& path) : path_(path) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages_, png::RecordErrorAndJump,
                                       IgnorePngWarning);
        if (png_ == nullptr) {
            throw OutOfResourcesError();
        }
        output_.bytes = &bytes;
        Call([&] {
            info_ = png_create_info_struct(png_);
            png_set_write_fn(png_, &output_, AppendPngOutput, FlushPngOutput);
        });
        if (info_ == nullptr) {
            throw OutOfResourcesError();
        }
    }
    ~Encoder() { png_destroy_write_struct(&png_, &info_); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }

    // Runs libpng calls; a fatal error becomes the writer's error.
    template <typename Step>
    void Call(Step&& step) {
        if (!png::RunGuarded(png_, step)) {
            // libpng's own texts are shown as they are; this writer's ("Out of memory") in the
            // user's language.
            throw picture::WriteFailure(
                kKind, path_,
                messages_.error[0] != '\0' ? Tr(messages_.error) : Tr("Encoding failed"));
        }
    }

  private:
    std::string path_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    Output output_;
    png::Messages messages_;
};

void SetMetadata(Encoder& encoder, const OutputMetadata& metadata, const std::string& xmpText) {
    png_structp png = encoder.Png();
    png_infop info = encoder.Info();
    if (!metadata.icc.empty()) {
        // libpng checks the profile and, with benign errors as warnings, leaves out one it
        // refuses instead of failing the file.
        encoder.Call([&] {
            png_set_benign_errors(png, 1);
            png_set_iCCP(png, info, kProfileName, PNG_COMPRESSION_TYPE_BASE, metadata.icc.data(),
                         static_cast<png_uint_32>(metadata.icc.size()));
        });
    }
    if (!metadata.exif.empty()) {
        encoder.Call([&] {
            png_set_eXIf_1(png, info, static_cast<png_uint_32>(metadata.exif.size()),
                           const_cast<png_bytep>(metadata.exif.data()));
        });
    }
    if (!xmpText.empty()) {
        png_text text{};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(kXmpKeyword);
        text.text = const_cast<png_charp>(xmpText.c_str());
        text.lang = const_cast<png_charp>("");
        text.lang_key = const_cast<png_charp>("");
        encoder.Call([&] { png_set_text(png, info, &text, 1); });
    }
}

}  // namespace

namespace png {

ByteBuffer EncodePngWith(const Bitmap& picture, const OutputMetadata& metadata,
                         const std::string& path, int compressionLevel, int rowFilters) {
    if (picture.Empty()) {
        throw picture::WriteFailure(kKind, path, Tr("The picture has no pixels"));
    }
    Bitmap converted;
    const Bitmap& source = picture::AsRgb24(picture, converted);
    // The XMP packet is text; libpng takes it up to its first NUL byte.
    const std::string xmpText(metadata.xmp.begin(), metadata.xmp.end());

    ByteBuffer bytes;
    Encoder encoder(bytes, path);
    png_structp png = encoder.Png();
    png_infop info = encoder.Info();
    const auto width = static_cast<png_uint_32>(source.Width());
    const auto height = static_cast<png_uint_32>(source.Height());
    encoder.Call([&] {
        // Any side of a bitmap, not libpng's default million pixels at most.
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_set_compression_level(png, compressionLevel);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, rowFilters);
    });
    SetMetadata(encoder, metadata, xmpText);
    encoder.Call([&] {
        png_write_info(png, info);
        png_set_bgr(png);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_write_row(png, source.RowPointer(static_cast<std::int32_t>(y)));
        }
        // Every chunk is written before the image data; libpng 1.6 would write the eXIf
        // chunk again after it if given the info structure here.
        png_write_end(png, nullptr);
    });
    return bytes;
}

}  // namespace png

ByteBuffer EncodePng(const Bitmap& picture, const OutputMetadata& metadata,
                     const std::string& path) {
    return png::EncodePngWith(picture, metadata, path, kPngCompressionLevel, kPngRowFilter);
}

}  // namespace brenvik
