#include "imaging/JpegImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/FileIo.h"
#include "imaging/Exif.h"
#include "imaging/JpegInternals.h"
#include "imaging/PictureFiles.h"

namespace brenvik {

namespace {

using jpeg::Compressor;
using jpeg::Decompressor;

// Grey pictures, and every picture at 8-bit screen depth, are reduced to this many colours,
// leaving room for the system's reserved palette entries.
constexpr int kQuantizedColours = 236;

struct HeaderFacts {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool progressive = false;
};

HeaderFacts ReadHeaderFacts(const ByteBuffer& data) {
    Decompressor decompressor(data.data(), data.size());
    jpeg_decompress_struct& info = decompressor.Info();
    HeaderFacts facts;
    decompressor.Call([&] { jpeg_read_header(&info, TRUE); });
    decompressor.Call([&] { facts.progressive = jpeg_has_multiple_scans(&info); });
    facts.width = static_cast<std::int32_t>(info.image_width);
    facts.height = static_cast<std::int32_t>(info.image_height);
    return facts;
}

// The markers that carry metadata, each starting with its own signature.
constexpr std::uint8_t kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // with its terminating 0
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kXmpMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
// jpeg_write_icc_profile numbers its segments in one byte, each holding up to 65519 bytes.
constexpr std::size_t kMaxJpegIccBytes = std::size_t{255} * 65519;

bool StartsWith(const jpeg_saved_marker_ptr marker, const void* signature, std::size_t size) {
    return marker->data_length >= size && std::memcmp(marker->data, signature, size) == 0;
}

// The metadata of a datastream, read by a header pass of its own so that the load itself
// reads the header exactly as without it. The first EXIF and XMP segments are taken.
ImageMetadata ReadMetadata(const ByteBuffer& data) {
    ImageMetadata metadata;
    Decompressor decompressor(data.data(), data.size());
    jpeg_decompress_struct& info = decompressor.Info();
    decompressor.Call([&] {
        jpeg_save_markers(&info, kExifMarker, 0xFFFF);
        jpeg_save_markers(&info, kIccMarker, 0xFFFF);
        jpeg_read_header(&info, TRUE);
    });
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr;
         marker = marker->next) {
        if (marker->marker != kExifMarker) {
            continue;
        }
        if (metadata.exif.empty() && StartsWith(marker, kExifSignature, sizeof kExifSignature)) {
            metadata.exif = TiffStructuredExif(marker->data, marker->data_length);
        } else if (metadata.xmp.empty() &&
                   StartsWith(marker, kXmpSignature, sizeof kXmpSignature)) {
            metadata.xmp.assign(marker->data + sizeof kXmpSignature,
                                marker->data + marker->data_length);
        }
    }
    JOCTET* icc = nullptr;
    unsigned int iccBytes = 0;
    boolean found = FALSE;
    decompressor.Call([&] { found = jpeg_read_icc_profile(&info, &icc, &iccBytes); });
    if (found && icc != nullptr) {
        metadata.icc.assign(icc, icc + iccBytes);
    }
    std::free(icc);
    metadata.orientation = ExifOrientation(metadata.exif);
    return metadata;
}

// One APP marker of a signature and a payload; libjpeg copies it into the datastream.
void WriteMarker(Compressor& compressor, int marker, const void* signature,
                 std::size_t signatureSize, const std::vector<std::uint8_t>& payload) {
    std::vector<JOCTET> bytes(signatureSize + payload.size());
    std::memcpy(bytes.data(), signature, signatureSize);
    std::copy(payload.begin(), payload.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(signatureSize));
    jpeg_compress_struct& info = compressor.Info();
    compressor.Call([&] {
        jpeg_write_marker(&info, marker, bytes.data(), static_cast<unsigned int>(bytes.size()));
    });
}

void WriteMetadata(Compressor& compressor, const OutputMetadata& metadata) {
    if (!metadata.exif.empty() && metadata.exif.size() <= kMaxJpegExifBytes) {
        WriteMarker(compressor, kExifMarker, kExifSignature, sizeof kExifSignature, metadata.exif);
    }
    if (!metadata.xmp.empty() && metadata.xmp.size() <= kMaxJpegXmpBytes) {
        WriteMarker(compressor, kXmpMarker, kXmpSignature, sizeof kXmpSignature, metadata.xmp);
    }
    if (!metadata.icc.empty() && metadata.icc.size() <= kMaxJpegIccBytes) {
        jpeg_compress_struct& info = compressor.Info();
        compressor.Call([&] {
            jpeg_write_icc_profile(&info, metadata.icc.data(),
                                   static_cast<unsigned int>(metadata.icc.size()));
        });
    }
}

// Chooses libjpeg's output and the picture's format from the colour space libjpeg picked.
PixelFormat ChooseOutput(jpeg_decompress_struct& info, JpegPixelFormat depth) {
    switch (info.out_color_space) {
        case JCS_GRAYSCALE:
            info.quantize_colors = TRUE;
            info.desired_number_of_colors = kQuantizedColours;
            return PixelFormat::Indexed8;
        case JCS_RGB:
            if (depth == JpegPixelFormat::jf8Bit) {
                info.quantize_colors = TRUE;
                info.desired_number_of_colors = kQuantizedColours;
                return PixelFormat::Indexed8;
            }
            // libjpeg writes the bitmap's B, G, R byte order itself.
            info.out_color_space = JCS_EXT_BGR;
            return PixelFormat::Rgb24;
        case JCS_CMYK:
            // Four-component pictures keep full colour at every screen depth: a palette of
            // CMYK entries would need converting anyway, and 8-bit screens are rare.
            return PixelFormat::Rgb32;
        default:
            // Two or five to ten components: libjpeg has no conversion to three bytes per
            // pixel and refuses with its own message code in jpeg_start_decompress, before
            // any row could be written into a row too short for it.
            info.out_color_space = JCS_EXT_BGR;
            return PixelFormat::Rgb24;
    }
}

// The pixel block's size is checked before libjpeg allocates its own buffers for a picture
// of that size, so a header claiming a giant picture fails at once.
void CheckPictureFits(const jpeg_decompress_struct& info, PixelFormat format) {
    const std::int32_t rowBytes =
        Bitmap::RowBytesFor(static_cast<std::int32_t>(info.image_width), format);
    const std::uint64_t total = static_cast<std::uint64_t>(rowBytes) * info.image_height;
    if (rowBytes == 0 || total > kMaxPixelBlockBytes) {
        throw OutOfResourcesError();
    }
}

void CopyColourMap(const jpeg_decompress_struct& info, Bitmap& picture) {
    auto& table = picture.ColorTable();
    table.resize(static_cast<std::size_t>(info.actual_number_of_colors));
    const bool grey = info.out_color_components == 1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        ColorEntry& entry = table[i];
        entry.red = info.colormap[0][i];
        entry.green = grey ? entry.red : info.colormap[1][i];
        entry.blue = grey ? entry.red : info.colormap[2][i];
    }
}

// Rewrites a row of C, M, Y, K pixels in place as B, G, R, 255.
void CmykRowToBgra(std::uint8_t* row, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x, row += 4) {
        const unsigned c = row[0], m = row[1], y = row[2], k = row[3];
        row[0] = static_cast<std::uint8_t>(y * k / 255);
        row[1] = static_cast<std::uint8_t>(m * k / 255);
        row[2] = static_cast<std::uint8_t>(c * k / 255);
        row[3] = 255;
    }
}

// Reads the headers and sets every decoding parameter; returns the picture's format.
PixelFormat PrepareDecoding(Decompressor& decompressor, JpegPixelFormat depth) {
    jpeg_decompress_struct& info = decompressor.Info();
    decompressor.Call([&] { jpeg_read_header(&info, TRUE); });

    info.scale_num = 1;
    info.scale_denom = 1;
    info.do_block_smoothing = TRUE;
    info.dct_method = JDCT_FLOAT;
    info.do_fancy_upsampling = TRUE;
    info.dither_mode = JDITHER_FS;
    info.two_pass_quantize = TRUE;
    info.buffered_image = FALSE;
    const PixelFormat format = ChooseOutput(info, depth);
    CheckPictureFits(info, format);
    return format;
}

Bitmap Decode(const ByteBuffer& data, JpegPixelFormat depth) {
    Decompressor decompressor(data.data(), data.size());
    jpeg_decompress_struct& info = decompressor.Info();
    const PixelFormat format = PrepareDecoding(decompressor, depth);

    decompressor.Start();
    Bitmap picture;
    picture.SetPixelFormat(format);
    picture.SetSize(static_cast<std::int32_t>(info.output_width),
                    static_cast<std::int32_t>(info.output_height));
    if (info.quantize_colors) {
        CopyColourMap(info, picture);
    }
    for (std::int32_t k = 0; k < picture.Height(); ++k) {
        JSAMPROW row = picture.RowPointer(k);
        decompressor.Call([&] { jpeg_read_scanlines(&info, &row, 1); });
        if (format == PixelFormat::Rgb32) {
            CmykRowToBgra(row, picture.Width());
        }
    }
    decompressor.Call([&] { jpeg_finish_decompress(&info); });
    return picture;
}

}  // namespace

ByteBuffer EncodeJpeg(const Bitmap& picture, int quality, bool progressive,
                      const OutputMetadata& metadata) {
    ByteBuffer output;
    if (picture.Empty()) {
        return output;
    }
    // libjpeg reads three bytes per pixel; other formats are encoded from an Rgb24 copy.
    Bitmap converted;
    const Bitmap& source = picture::AsRgb24(picture, converted);
    JpegRowEncoder encoder(source.Width(), source.Height(), quality, progressive, metadata);
    for (std::int32_t k = 0; k < source.Height(); ++k) {
        encoder.WriteRow(source.RowPointer(k));
    }
    return encoder.Finish();
}

std::optional<PictureSize> ReadJpegPictureSize(const std::string& path) {
    try {
        const FileDescriptor file = OpenRegularFile(path);
        // The headers of most files lie in their first few kilobytes; profiles and
        // thumbnails before them can take more.
        for (const std::size_t prefix :
             {std::size_t{64} << 10, std::size_t{4} << 20, kMaxSourceFileBytes}) {
            ByteBuffer head(prefix);
            const std::int64_t got = ReadAt(file.Get(), head.data(), head.size(), 0);
            if (got <= 0) {
                return std::nullopt;
            }
            head.resize(static_cast<std::size_t>(got));
            try {
                const HeaderFacts facts = ReadHeaderFacts(head);
                PictureSize size{facts.width, facts.height};
                try {
                    size.orientation = ReadMetadata(head).orientation;
                } catch (const EJPEG&) {
                    // Metadata libjpeg cannot read gives no orientation, as when loading.
                }
                return size;
            } catch (const EJPEG&) {
                if (head.size() < prefix) {
                    return std::nullopt;  // the whole file was read
                }
            }
        }
    } catch (const Error&) {
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

JpegRowEncoder::JpegRowEncoder(std::int32_t width, std::int32_t height, int quality,
                               bool progressive, const OutputMetadata& metadata)
    : compressor_(std::make_unique<Compressor>(output_)) {
    jpeg_compress_struct& info = compressor_->Info();
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    compressor_->Call([&] { jpeg_set_defaults(&info); });
    // The defaults are those of RGB input; the pixels themselves come in B, G, R order.
    info.in_color_space = JCS_EXT_BGR;
    compressor_->Call([&] { jpeg_set_quality(&info, quality, TRUE); });
    info.dct_method = JDCT_FLOAT;
    if (progressive) {
        compressor_->Call([&] { jpeg_simple_progression(&info); });
    }
    compressor_->Start();
    WriteMetadata(*compressor_, metadata);
}

JpegRowEncoder::~JpegRowEncoder() = default;

void JpegRowEncoder::WriteRow(const std::uint8_t* row) {
    jpeg_compress_struct& info = compressor_->Info();
    // libjpeg only reads the rows it is given.
    JSAMPROW target = const_cast<std::uint8_t*>(row);
    compressor_->Call([&] { jpeg_write_scanlines(&info, &target, 1); });
}

ByteBuffer JpegRowEncoder::Finish() {
    jpeg_compress_struct& info = compressor_->Info();
    compressor_->Call([&] { jpeg_finish_compress(&info); });
    return std::move(output_);
}

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::LoadFromFile(const std::string& path) {
    data_ = ReadWholeFile(path, kMaxSourceFileBytes);
    hasData_ = true;
    picture_.reset();
    const HeaderFacts facts = data_.empty() ? HeaderFacts{} : ReadHeaderFacts(data_);
    width_ = facts.width;
    height_ = facts.height;
    ProgressiveEncoding = facts.progressive;
    metadata_ = ImageMetadata();
    if (!data_.empty()) {
        try {
            metadata_ = ReadMetadata(data_);
        } catch (const EJPEG&) {
            // The header read above succeeded; metadata libjpeg cannot read is left out.
        }
    }
}

void TJPEGImage::SaveToFile(const std::string& path) {
    JPEGNeeded();
    WriteFileAtomically(path, data_.data(), data_.size());
}

void TJPEGImage::Assign(const Bitmap& bitmap) {
    auto picture = std::make_unique<Bitmap>();
    picture->Assign(bitmap);
    picture_ = std::move(picture);
    data_.clear();
    data_.shrink_to_fit();
    hasData_ = false;
    width_ = bitmap.Width();
    height_ = bitmap.Height();
    metadata_ = ImageMetadata();
}

void TJPEGImage::Assign(Bitmap&& bitmap) {
    width_ = bitmap.Width();
    height_ = bitmap.Height();
    picture_ = std::make_unique<Bitmap>(std::move(bitmap));
    data_.clear();
    data_.shrink_to_fit();
    hasData_ = false;
    metadata_ = ImageMetadata();
}

void TJPEGImage::AssignTo(Bitmap& bitmap) {
    bitmap.Assign(Picture());
}

const Bitmap& TJPEGImage::Picture() {
    DIBNeeded();
    return *picture_;
}

const ByteBuffer& TJPEGImage::CompressedData() {
    JPEGNeeded();
    return data_;
}

void TJPEGImage::DIBNeeded() {
    if (picture_) {
        return;
    }
    auto picture = std::make_unique<Bitmap>();
    if (hasData_) {
        *picture = Decode(data_, PixelFormat);
    }
    picture_ = std::move(picture);
}

bool TJPEGImage::DecodeRgb24Rows(const std::function<void(const std::uint8_t*)>& row,
                                 std::size_t rowBufferBytes) {
    std::vector<std::uint8_t> buffer;
    return DecodeRgb24Rows(
        [&](std::size_t rowBytes) {
            // One reused row, sized once the width is known.
            if (buffer.empty()) {
                buffer.resize(std::max(rowBufferBytes, rowBytes));
            }
            return buffer.data();
        },
        [&] { row(buffer.data()); });
}

bool TJPEGImage::DecodeRgb24Rows(const std::function<std::uint8_t*(std::size_t rowBytes)>& nextRow,
                                 const std::function<void()>& rowDone) {
    if (picture_ || !hasData_ || data_.empty()) {
        return false;
    }
    Decompressor decompressor(data_.data(), data_.size());
    jpeg_decompress_struct& info = decompressor.Info();
    if (PrepareDecoding(decompressor, PixelFormat) != brenvik::PixelFormat::Rgb24) {
        return false;
    }
    decompressor.Start();
    // The same libjpeg calls as Decode, into the caller's rows instead of the picture's.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(info.output_width);
    for (JDIMENSION k = 0; k < info.output_height; ++k) {
        JSAMPROW target = nextRow(rowBytes);
        decompressor.Call([&] { jpeg_read_scanlines(&info, &target, 1); });
        rowDone();
    }
    decompressor.Call([&] { jpeg_finish_decompress(&info); });
    return true;
}

void TJPEGImage::JPEGNeeded() {
    if (!hasData_) {
        Compress();
    }
}

void TJPEGImage::Compress() {
    data_.clear();
    hasData_ = false;
    if (picture_) {
        data_ = EncodeJpeg(*picture_, CompressionQuality, ProgressiveEncoding, outputMetadata_);
    }
    hasData_ = true;
}

}  // namespace brenvik
