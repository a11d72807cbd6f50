// HEIF and AVIF files through libheif, which decodes HEVC (libde265) and AV1 (dav1d or aom)
// pictures, composes grids and applies the file's rotation, mirroring and cropping. The
// primary image is decoded whole when its pixels are asked for, then handed over row by row.
//
// libheif 1.15 tells neither a grid's canvas nor its tiles, nor the size after rotation and
// cropping before decoding, and copies colour profiles and metadata items whole as it reads
// the file. So the file's boxes are read first (HeifBoxes.h): what decoding will hold is
// weighed against the pixel-block ceiling, the upright size computed as libheif computes it,
// and profiles and metadata items too large to carry are hidden from libheif.
//
// libheif's conversion of YCbCr pictures to RGB rounds otherwise on arm64 than on x86-64, so
// the coded pictures of a primary image that is one, or a grid of them, are decoded by
// YcbcrDecoders (HeifDecoders.h), which leave their samples YCbCr, and converted here as
// libheif converts them on x86-64 (HeifColour.h). Anything else (an overlay, a derived
// identity) is left to libheif's own decoders and conversion.

#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/ByteBuffer.h"
#include "base/FileIo.h"
#include "base/PathText.h"
#include "base/Translate.h"
#include "imaging/HeifBoxes.h"
#include "imaging/HeifColour.h"
#include "imaging/HeifDecoders.h"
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

// Colour profiles, EXIF and XMP items beyond this are not carried (no real one comes near it),
// nor read.
constexpr std::size_t kMaxMetadataBytes = std::size_t{16} << 20;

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
        const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
        if (size > kMaxMetadataBytes) {
            continue;
        }
        std::vector<std::uint8_t> bytes(size);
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
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size > kMaxMetadataBytes) {
        return {};
    }
    std::vector<std::uint8_t> profile(size);
    if (profile.empty() ||
        heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) {
        return {};
    }
    return profile;
}

// --- What the file's boxes tell before libheif reads them ---------------------------------

std::uint32_t BigEndianField(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// A side libheif would never decode, standing in for sizes a file does not state.
constexpr std::uint64_t kUnknownSide = kMaxHeifSide;

struct Size {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The pixels of a size, its sides taken as at most 2^20 (libheif refuses far less), so that
// no product below overflows.
std::uint64_t PixelsOf(Size size) {
    constexpr std::uint64_t kLargest = std::uint64_t{1} << 20;
    return std::min(size.width, kLargest) * std::min(size.height, kLargest);
}

// How an item's samples are coded: bits per sample, and its planes in halves (a plane of luma
// is 2; 4:2:0 chroma adds 1, 4:2:2 adds 2, 4:4:4 adds 4). Unknown codings count as 16-bit
// 4:4:4.
struct Coding {
    int bits = 16;
    int halfPlanes = 6;
};

// libheif 1.15's fractions for the clean aperture (its box.cc): 32-bit parts, both halved until
// they are within 0x10000, products taken as 32-bit integers.
struct Fraction {
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;

    static Fraction Of(std::int64_t numerator, std::int64_t denominator) {
        Fraction f{static_cast<std::int32_t>(numerator), static_cast<std::int32_t>(denominator)};
        while (f.denominator > 0x10000 || f.denominator < -0x10000) {
            f.numerator /= 2;
            f.denominator /= 2;
        }
        while (f.numerator > 0x10000 || f.numerator < -0x10000) {
            f.numerator /= 2;
            f.denominator /= 2;
        }
        return f;
    }
    Fraction operator+(const Fraction& b) const {
        if (denominator == b.denominator) {
            return Of(std::int64_t{numerator} + b.numerator, denominator);
        }
        return Of(Wrapped(std::int64_t{numerator} * b.denominator +
                          std::int64_t{b.numerator} * denominator),
                  Wrapped(std::int64_t{denominator} * b.denominator));
    }
    Fraction operator-(const Fraction& b) const {
        return *this + Fraction{-b.numerator, b.denominator};
    }
    Fraction Plus(std::int64_t v) const {
        return Of(Wrapped(numerator + v * denominator), denominator);
    }
    Fraction Over(std::int64_t v) const { return Of(numerator, Wrapped(denominator * v)); }
    std::optional<std::int64_t> RoundDown() const {
        if (denominator == 0) {
            return std::nullopt;
        }
        return numerator / denominator;
    }
    std::optional<std::int64_t> Round() const {
        if (denominator == 0) {
            return std::nullopt;
        }
        return (numerator + denominator / 2) / denominator;
    }

  private:
    static std::int64_t Wrapped(std::int64_t v) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
};

class FileBoxes {
  public:
    FileBoxes(const heif::Layout& layout, const ByteBuffer& data) : layout_(layout), data_(data) {}

    // The primary image's size after its rotation, mirroring and cropping, as libheif 1.15
    // decodes it; nothing when it cannot be told.
    std::optional<Size> UprightSize() const { return DecodedSize(layout_.primary, 0); }

    // What libheif holds at once to decode the primary image and its alpha plane into
    // interleaved samples of outBytes a pixel.
    std::uint64_t DecodingBytes(std::uint64_t outBytes) const {
        const Size canvas =
            StoredSize(layout_.primary, 0).value_or(Size{kUnknownSide, kUnknownSide});
        const std::uint64_t bytes = HeldBytes(layout_.primary, true, 0);
        // libheif decodes an alpha plane that states no size at the size its data has, which
        // must be the picture's.
        std::uint64_t alpha = 0;
        for (const std::uint32_t id : layout_.ReferencesTo(layout_.primary, "auxl")) {
            if (IsAlpha(id)) {
                alpha = std::max(alpha, HeldBytes(id, false, 0, canvas));
            }
        }
        return bytes + alpha + PixelsOf(canvas) * outBytes;
    }

    // The coded pictures whose colours make the primary image, as libheif decodes them: the
    // image itself, or a grid's tiles (every input of each reference, in order); nothing for
    // any other image.
    std::vector<std::uint32_t> ColourInputs() const {
        const heif::Item* item = layout_.Find(layout_.primary);
        if (item == nullptr) {
            return {};
        }
        if (IsCoded(item->type)) {
            return {layout_.primary};
        }
        if (item->type != "grid") {
            return {};
        }
        std::vector<std::uint32_t> tiles = layout_.ReferencesFrom(layout_.primary, "dimg");
        for (const std::uint32_t tile : tiles) {
            const heif::Item* input = layout_.Find(tile);
            if (input == nullptr || !IsCoded(input->type)) {
                return {};
            }
        }
        return tiles;
    }

    // The colour description of an item's last nclx colour box, which libheif prefers to the
    // coded stream's.
    std::optional<heif::Nclx> ItemNclx(std::uint32_t id) const {
        const heif::Item* item = layout_.Find(id);
        std::optional<heif::Nclx> nclx;
        for (std::size_t i = 0; item && i < item->properties.size(); ++i) {
            const std::size_t index = item->properties[i];
            if (index >= layout_.properties.size()) {
                continue;
            }
            const heif::Property& property = layout_.properties[index];
            const std::uint8_t* p = Payload(property);
            if (property.type == "colr" && property.payload.size >= 11 &&
                std::memcmp(p, "nclx", 4) == 0) {
                nclx =
                    heif::Nclx{static_cast<std::uint16_t>((p[4] << 8) | p[5]),
                               static_cast<std::uint16_t>((p[6] << 8) | p[7]),
                               static_cast<std::uint16_t>((p[8] << 8) | p[9]), (p[10] & 0x80) != 0};
            }
        }
        return nclx;
    }

  private:
    static constexpr int kMaxDepth = 4;

    static bool IsCoded(const std::string& type) { return type == "hvc1" || type == "av01"; }
    static constexpr std::uint64_t kTooMuch = std::uint64_t{1} << 50;

    bool IsAlpha(std::uint32_t id) const {
        const heif::Item* item = layout_.Find(id);
        const heif::Property* auxC = item ? layout_.PropertyOf(*item, "auxC") : nullptr;
        if (auxC == nullptr) {
            return false;
        }
        const std::string type(
            reinterpret_cast<const char*>(data_.data() + auxC->payload.offset),
            strnlen(reinterpret_cast<const char*>(data_.data() + auxC->payload.offset),
                    auxC->payload.size));
        return type == "urn:mpeg:avc:2015:auxid:1" || type == "urn:mpeg:hevc:2015:auxid:1" ||
               type == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
    }

    static bool IsDerived(const std::string& type) {
        return type == "grid" || type == "iovl" || type == "iden";
    }

    const std::uint8_t* Payload(const heif::Property& property) const {
        return data_.data() + property.payload.offset;
    }

    Coding CodingOf(const heif::Item& item) const {
        Coding coding;
        bool configured = true;
        if (const heif::Property* hvcC = layout_.PropertyOf(item, "hvcC");
            hvcC && hvcC->payload.size >= 19) {
            const std::uint8_t* p = Payload(*hvcC);
            static constexpr int kHalfPlanes[4] = {2, 3, 4, 6};
            coding.bits = 8 + std::max(p[17] & 7, p[18] & 7);
            coding.halfPlanes = kHalfPlanes[p[16] & 3];
        } else if (const heif::Property* av1C = layout_.PropertyOf(item, "av1C");
                   av1C && av1C->payload.size >= 3) {
            const std::uint8_t flags = Payload(*av1C)[2];
            coding.bits = (flags & 0x40) == 0 ? 8 : (flags & 0x20) != 0 ? 12 : 10;
            const bool x = (flags & 0x08) != 0;
            const bool y = (flags & 0x04) != 0;
            coding.halfPlanes = (flags & 0x10) != 0 ? 2 : x && y ? 3 : x ? 4 : 6;
        } else {
            configured = false;
        }
        if (const heif::Property* pixi = layout_.PropertyOf(item, "pixi");
            pixi && pixi->payload.size >= 1) {
            const std::uint8_t* p = Payload(*pixi);
            int bits = 0;
            for (std::size_t c = 0; c < p[0] && c + 1 < pixi->payload.size; ++c) {
                bits = std::max<int>(bits, p[c + 1]);
            }
            coding.bits = configured ? std::max(coding.bits, bits) : bits;
        }
        return coding;
    }

    // Bytes a sample of an item's planes takes: 2 beyond 8 bits.
    std::uint64_t SampleBytes(std::uint32_t id, int depth) const {
        const heif::Item* item = layout_.Find(id);
        if (item == nullptr || depth > kMaxDepth) {
            return 2;
        }
        if (!IsDerived(item->type)) {
            return CodingOf(*item).bits > 8 ? 2 : 1;
        }
        std::uint64_t bytes = 1;
        for (const std::uint32_t input : Unique(layout_.ReferencesFrom(id, "dimg"))) {
            bytes = std::max(bytes, SampleBytes(input, depth + 1));
        }
        return bytes;
    }

    static std::vector<std::uint32_t> Unique(std::vector<std::uint32_t> ids) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    // A grid's or an overlay's canvas, from its data.
    std::optional<Size> CanvasSize(const heif::Item& item) const {
        const auto bytes = heif::ItemData(layout_, item, data_.data(), data_.size(), 32);
        if (!bytes || bytes->size() < 2) {
            return std::nullopt;
        }
        const int field = ((*bytes)[1] & 1) != 0 ? 4 : 2;
        const std::size_t at = item.type == "grid" ? 4 : 2 + 8;
        if (bytes->size() < at + 2 * static_cast<std::size_t>(field)) {
            return std::nullopt;
        }
        return Size{BigEndianField(*bytes, at, field), BigEndianField(*bytes, at + field, field)};
    }

    // An item's size before its own transformations: its stated size, or a derived image's
    // canvas.
    std::optional<Size> StoredSize(std::uint32_t id, int depth) const {
        const heif::Item* item = layout_.Find(id);
        if (item == nullptr || depth > kMaxDepth) {
            return std::nullopt;
        }
        if (item->type == "grid" || item->type == "iovl") {
            return CanvasSize(*item);
        }
        if (item->type == "iden") {
            const std::vector<std::uint32_t> inputs = layout_.ReferencesFrom(id, "dimg");
            return inputs.empty() ? std::nullopt : DecodedSize(inputs.front(), depth + 1);
        }
        const heif::Property* ispe = layout_.PropertyOf(*item, "ispe");
        if (ispe == nullptr || ispe->payload.size < 8) {
            return std::nullopt;
        }
        const std::vector<std::uint8_t> fields(Payload(*ispe), Payload(*ispe) + 8);
        return Size{BigEndianField(fields, 0, 4), BigEndianField(fields, 4, 4)};
    }

    // An item's size after its rotation, mirroring and cropping, in the order of its
    // properties, as libheif 1.15 applies them.
    std::optional<Size> DecodedSize(std::uint32_t id, int depth) const {
        std::optional<Size> size = StoredSize(id, depth);
        const heif::Item* item = layout_.Find(id);
        for (std::size_t i = 0; size && item && i < item->properties.size(); ++i) {
            const std::size_t index = item->properties[i];
            if (index >= layout_.properties.size()) {
                continue;
            }
            const heif::Property& property = layout_.properties[index];
            if (property.type == "irot" && property.payload.size >= 1 &&
                (Payload(property)[0] & 1) != 0) {
                std::swap(size->width, size->height);
            } else if (property.type == "clap") {
                size = Cropped(*size, property);
            }
        }
        return size;
    }

    std::optional<Size> Cropped(Size size, const heif::Property& clap) const {
        if (clap.payload.size < 32 || size.width > 0x7FFFFFFF || size.height > 0x7FFFFFFF) {
            return std::nullopt;
        }
        const std::vector<std::uint8_t> f(Payload(clap), Payload(clap) + 32);
        const auto field = [&](int i) {
            return BigEndianField(f, 4 * static_cast<std::size_t>(i), 4);
        };
        for (int i : {0, 1, 2, 3, 5, 7}) {
            if (field(i) > 0x7FFFFFFF) {
                return std::nullopt;  // libheif refuses such a file as it reads it
            }
        }
        const Fraction width = Fraction::Of(field(0), field(1));
        const Fraction height = Fraction::Of(field(2), field(3));
        const Fraction horizontal = Fraction::Of(static_cast<std::int32_t>(field(4)), field(5));
        const Fraction vertical = Fraction::Of(static_cast<std::int32_t>(field(6)), field(7));
        const auto w = static_cast<std::int64_t>(size.width);
        const auto h = static_cast<std::int64_t>(size.height);
        const auto left =
            (horizontal + Fraction::Of(w - 1, 2) - width.Plus(-1).Over(2)).RoundDown();
        const auto top = (vertical + Fraction::Of(h - 1, 2) - height.Plus(-1).Over(2)).Round();
        if (!left || !top) {
            return std::nullopt;
        }
        auto right = width.Plus(-1).Plus(*left).Round();
        auto bottom = height.Plus(-1).Plus(*top).Round();
        if (!right || !bottom) {
            return std::nullopt;
        }
        const std::int64_t l = std::max<std::int64_t>(*left, 0);
        const std::int64_t t = std::max<std::int64_t>(*top, 0);
        const std::int64_t r = std::min<std::int64_t>(*right, w - 1);
        const std::int64_t b = std::min<std::int64_t>(*bottom, h - 1);
        if (l >= r || t >= b) {
            return std::nullopt;  // libheif refuses it as it decodes
        }
        return Size{static_cast<std::uint64_t>(r - l + 1), static_cast<std::uint64_t>(b - t + 1)};
    }

    // What decoding an item into its planes holds at its peak, with the planes: a coded
    // picture's decoder and libheif's copies (four times its planes, measured for libde265
    // and dav1d), or a derived image's canvas (3 planes of colour, 1 of alpha) while one of
    // its inputs is decoded.
    std::uint64_t HeldBytes(std::uint32_t id, bool colour, int depth,
                            Size unstated = Size{kUnknownSide, kUnknownSide}) const {
        const heif::Item* item = layout_.Find(id);
        if (item == nullptr) {
            return 0;
        }
        if (depth > kMaxDepth) {
            return kTooMuch;
        }
        const Size size = StoredSize(id, depth).value_or(unstated);
        const std::uint64_t pixels = PixelsOf(size);
        if (!IsDerived(item->type)) {
            const Coding coding = CodingOf(*item);
            return pixels * (coding.bits > 8 ? 2 : 1) *
                   static_cast<std::uint64_t>(coding.halfPlanes) * 2;
        }
        std::uint64_t input = 0;
        for (const std::uint32_t each : Unique(layout_.ReferencesFrom(id, "dimg"))) {
            input = std::max(input, HeldBytes(each, colour, depth + 1));
        }
        if (item->type == "iden") {
            return input;
        }
        return pixels * SampleBytes(id, depth) * (colour ? 3 : 1) + input;
    }

    const heif::Layout& layout_;
    const ByteBuffer& data_;
};

// Hides from libheif the colour profiles and metadata items that it would copy whole as it
// reads the file but that are too large to carry: a profile's box, and the item info entry
// of an item that is no image (libheif 1.15 reads every such item), are renamed to "free",
// which libheif passes over.
void HideUncarried(const heif::Layout& layout, ByteBuffer& data) {
    static constexpr char kIgnored[4] = {'f', 'r', 'e', 'e'};
    for (const heif::Property& property : layout.properties) {
        if (property.type == "colr" && property.payload.size > kMaxMetadataBytes + 4) {
            std::memcpy(data.data() + property.box.offset + 4, kIgnored, 4);
        }
    }
    static const std::vector<std::string> kImageTypes = {"hvc1", "av01", "grid", "iden", "iovl"};
    for (const auto& [id, item] : layout.items) {
        if (item.infe.size >= 8 &&
            std::find(kImageTypes.begin(), kImageTypes.end(), item.type) == kImageTypes.end() &&
            item.DataBytes(data.size()) > kMaxMetadataBytes) {
            std::memcpy(data.data() + item.infe.offset + 4, kIgnored, 4);
        }
    }
}

class HeifReader final : public PictureReader {
  public:
    explicit HeifReader(const std::string& path)
        : path_(path), kind_(KindOf(path)), data_(ReadWholeFile(path, kMaxSourceFileBytes)) {
        heif::InitialiseLibheif();
        const std::optional<heif::Layout> layout = heif::ReadLayout(data_.data(), data_.size());
        if (layout) {
            HideUncarried(*layout, data_);
        }
        std::tie(context_, handle_) = Open();
        const heif_image_handle* handle = handle_.get();

        alpha_ = heif_image_handle_has_alpha_channel(handle) != 0;
        deep_ = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
        // libheif's interleaved picture: 1 or 2 bytes per sample, 3 or 4 samples.
        const int pixelBytes = (deep_ ? 2 : 1) * (alpha_ ? 4 : 3);
        picture::CheckPictureSize(
            kind_, path_,
            static_cast<std::uint64_t>(std::max(heif_image_handle_get_width(handle), 0)),
            static_cast<std::uint64_t>(std::max(heif_image_handle_get_height(handle), 0)),
            static_cast<std::uint64_t>(pixelBytes));
        std::optional<Size> upright;
        Decoded decoded;
        if (layout) {
            const FileBoxes boxes(*layout, data_);
            decodingBytes_ = boxes.DecodingBytes(static_cast<std::uint64_t>(pixelBytes));
            if (decodingBytes_ > kMaxPixelBlockBytes) {
                throw picture::ReadFailure(kind_, path_, Tr("The picture is too large"));
            }
            upright = boxes.UprightSize();
            const std::vector<std::uint32_t> inputs = boxes.ColourInputs();
            if (!inputs.empty()) {
                decoders_ = std::make_unique<heif::YcbcrDecoders>(context_.get());
                for (const std::uint32_t input : inputs) {
                    inputNclx_.push_back(boxes.ItemNclx(input));
                }
            }
        }

        metadata_.icc = IccProfile(handle);
        metadata_.exif = ExifOfItem(MetadataItem(handle, "Exif"));
        metadata_.xmp = MetadataItem(handle, "mime", "application/rdf+xml");
        metadata_.decoderOriented = true;  // orientation stays 1

        if (upright && upright->width <= 0x7FFFFFFF && upright->height <= 0x7FFFFFFF) {
            width_ = static_cast<std::int32_t>(upright->width);
            height_ = static_cast<std::int32_t>(upright->height);
        } else {
            // A file whose boxes do not tell the size: libheif tells it by decoding.
            decoded = Decode();
            width_ = heif_image_get_width(decoded.image.get(), heif_channel_interleaved);
            height_ = heif_image_get_height(decoded.image.get(), heif_channel_interleaved);
        }
        picture::CheckPictureSize(kind_, path_, static_cast<std::uint64_t>(std::max(width_, 0)),
                                  static_cast<std::uint64_t>(std::max(height_, 0)),
                                  static_cast<std::uint64_t>(pixelBytes));
        if (!layout) {
            // Boxes this reader cannot read: the coded planes and the picture, as a guess.
            decodingBytes_ = 2 * static_cast<std::uint64_t>(width_) *
                             static_cast<std::uint64_t>(height_) *
                             static_cast<std::uint64_t>(pixelBytes);
        }
        decoded_ = std::move(decoded);
    }

    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    const ImageMetadata& Metadata() const override { return metadata_; }
    std::uint64_t DecodingBytes() const override { return data_.size() + decodingBytes_; }

    void DecodeRows(const std::function<std::uint8_t*(std::size_t rowBytes)>& nextRow,
                    const std::function<void()>& rowDone) override {
        if (rowsGiven_) {
            throw picture::ReadFailure(kind_, path_, Tr("The picture was decoded already"));
        }
        rowsGiven_ = true;
        const Decoded decoded = decoded_.image ? std::move(decoded_) : Decode();
        const Image& image = decoded.image;
        if (heif_image_get_width(image.get(), heif_channel_interleaved) != width_ ||
            heif_image_get_height(image.get(), heif_channel_interleaved) != height_) {
            throw picture::ReadFailure(kind_, path_, Tr("Decoding failed"));
        }
        int stride = 0;
        const std::uint8_t* plane =
            heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
        const std::size_t pixelBytes = (deep_ ? 2 : 1) * (alpha_ ? 4 : 3);
        if (plane == nullptr || bits < 1 || bits > 16 || stride < 0 ||
            static_cast<std::size_t>(stride) < pixelBytes * width_) {
            throw picture::ReadFailure(kind_, path_, Tr("Decoding failed"));
        }
        const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle_.get()) != 0;
        const auto width = static_cast<std::size_t>(width_);
        const std::size_t rowBytes = 3 * width;
        std::optional<heif::YcbcrToRgb> toRgb;
        if (decoded.ycbcr) {
            toRgb.emplace(*decoded.ycbcr, bits);
        }
        const std::size_t channels = alpha_ ? 4 : 3;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint16_t> samples;
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* source = plane + static_cast<std::size_t>(stride) * y;
            std::uint8_t* row = nextRow(rowBytes);
            if (!deep_) {
                if (toRgb) {
                    bytes.assign(source, source + width * channels);
                    ToRgb(*toRgb, bytes.data(), width, channels);
                    source = bytes.data();
                }
                alpha_ ? pixels::RgbaRowToBgr<255>(source, row, width, premultiplied)
                       : pixels::RgbRowToBgr<255>(source, row, width);
            } else {
                // Little-endian 16-bit words holding bits-bit samples.
                samples.resize(width * channels);
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    samples[i] =
                        static_cast<std::uint16_t>(source[2 * i] | (source[2 * i + 1] << 8));
                }
                if (toRgb) {
                    ToRgb(*toRgb, samples.data(), width, channels);
                }
                ConvertDeepRow(samples.data(), row, width, bits, premultiplied);
            }
            rowDone();
        }
    }

  private:
    void Check(const heif_error& error) const {
        if (error.code != heif_error_Ok) {
            throw picture::ReadFailure(kind_, path_, heif::ErrorText(error, Tr("Decoding failed")));
        }
    }

    // A decoded picture; ycbcr: its samples are Y, Cb and Cr (see HeifDecoders.h), to be
    // converted as this description says.
    struct Decoded {
        Image image;
        std::optional<heif::Nclx> ycbcr;
    };

    // The file read by a libheif context of its own, and its primary image.
    std::pair<Context, Handle> Open() const {
        Context context(heif_context_alloc());
        if (!context) {
            throw OutOfResourcesError();
        }
        heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
        // libheif decodes a grid's tiles on threads of its own, as many as it may.
        if (const int threads = heif::DecoderThreads(); threads > 0) {
            heif_context_set_max_decoding_threads(context.get(), threads);
        }
        Check(heif_context_read_from_memory_without_copy(context.get(), data_.data(), data_.size(),
                                                         nullptr));
        heif_image_handle* handle = nullptr;
        Check(heif_context_get_primary_image_handle(context.get(), &handle));
        return {std::move(context), Handle(handle)};
    }

    Decoded Decode() const {
        if (!decoders_) {
            return {DecodeImage(handle_.get()), std::nullopt};
        }
        decoders_->Clear();
        Decoded decoded{DecodeImage(handle_.get()), std::nullopt};
        if (const auto description = ColourDescription(decoders_->Pictures())) {
            decoded.ycbcr = *description;
            return decoded;
        }
        // Pictures of several colour descriptions, or both kinds: libheif's own decoders and
        // conversion, from a context without the YCbCr decoders.
        decoded.image.reset();
        const auto [context, handle] = Open();
        return {DecodeImage(handle.get()), std::nullopt};
    }

    // How the colour pictures' samples are to be converted: not at all (nothing inside) when
    // they are monochrome, or by the one colour description libheif would have used for each
    // (the item's own, else the stream's); nothing when no one conversion holds for all of
    // them. The colour pictures are decoded first, the alpha plane's after them.
    std::optional<std::optional<heif::Nclx>> ColourDescription(
        const std::vector<heif::DecodedPicture>& pictures) const {
        const std::size_t count = inputNclx_.size();
        if (pictures.size() < count) {
            return std::nullopt;
        }
        std::size_t ycbcr = 0;
        for (std::size_t i = 0; i < count; ++i) {
            ycbcr += pictures[i].ycbcr;
        }
        if (ycbcr == 0) {
            return std::optional<heif::Nclx>();
        }
        if (ycbcr != count) {
            return std::nullopt;
        }
        std::vector<heif::Nclx> candidates;
        for (std::size_t i = 0; i < count; ++i) {
            if (inputNclx_[i]) {
                candidates.push_back(*inputNclx_[i]);
            } else {
                for (std::size_t j = 0; j < count; ++j) {
                    candidates.push_back(pictures[j].stream);
                }
            }
        }
        for (const heif::Nclx& candidate : candidates) {
            if (!(candidate == candidates.front())) {
                return std::nullopt;
            }
        }
        return std::optional<heif::Nclx>(candidates.front());
    }

    // Rewrites a row of Y, Cb, Cr (and alpha) samples as R, G, B (and alpha).
    template <typename Sample>
    static void ToRgb(const heif::YcbcrToRgb& toRgb, Sample* samples, std::size_t width,
                      std::size_t channels) {
        for (std::size_t x = 0; x < width; ++x, samples += channels) {
            std::uint16_t rgb[3];
            toRgb.Convert(samples[0], samples[1], samples[2], rgb);
            for (int c = 0; c < 3; ++c) {
                samples[c] = static_cast<Sample>(rgb[c]);
            }
        }
    }

    Image DecodeImage(const heif_image_handle* handle) const {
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
            heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, options.get());
        Image owned(image);
        Check(error);
        if (!owned) {
            throw picture::ReadFailure(kind_, path_, Tr("Decoding failed"));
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
    // Registered with context_, which must go first: the decoders' slot is theirs till then.
    std::unique_ptr<heif::YcbcrDecoders> decoders_;
    std::vector<std::optional<heif::Nclx>> inputNclx_;  // the colour pictures' own descriptions
    Context context_;
    Handle handle_;
    Decoded decoded_;  // decoded when opened only when the boxes do not tell the size
    bool rowsGiven_ = false;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool alpha_ = false;
    bool deep_ = false;  // more than 8 bits per sample
    ImageMetadata metadata_;
    std::uint64_t decodingBytes_ = 0;  // what DecodeRows holds besides the file
};

}  // namespace

std::unique_ptr<PictureReader> OpenHeif(const std::string& path) {
    return std::make_unique<HeifReader>(path);
}

}  // namespace brenvik
