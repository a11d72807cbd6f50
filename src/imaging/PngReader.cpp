// PNG files through libpng, which decodes a little faster than libspng here (bench/PngBench:
// 200 against 211 ms of processor time for a 4000 x 3000 photo-like file, rows in B, G, R)
// and reads damaged ancillary chunks leniently, as other programs do. Every libpng call runs
// under png::RunGuarded (PngInternals.h).

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/ByteBuffer.h"
#include "base/FileIo.h"
#include "imaging/Exif.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureReader.h"
#include "imaging/PixelRows.h"
#include "imaging/PngInternals.h"

namespace brenvik {

namespace {

const std::string kKind = "PNG";

// Ancillary chunks (profiles, text, EXIF) are held in memory, and compressed ones inflated:
// a few bytes of zlib stream can claim gigabytes. No real profile or XMP packet comes near
// this; a chunk beyond it fails the file.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;
// libpng's default: at most this many ancillary chunks are kept.
constexpr png_uint_32 kMaxCachedChunks = 1000;
// All that libpng allocates for one file together: its chunks (a thousand chunks of up to
// kMaxChunkBytes each would be 16 GB) and its two rows of up to kMaxRowBytes. Beyond this an
// allocation fails, and the file with it.
constexpr std::size_t kMaxRowBytes = std::size_t{64} << 20;
constexpr std::size_t kLibpngBudget = 4 * kMaxRowBytes;
// tEXt and zTXt chunks hold nothing this program uses; libpng skips them unread (a zTXt
// chunk is never inflated). XMP is in iTXt.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt";

// The keyword of the iTXt chunk that holds an XMP packet.
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

const char kChunkTooLarge[] = "A compressed chunk is damaged or larger than this program reads";

using png::Messages;

// libpng only warns about a compressed chunk (iCCP, iTXt) that inflates beyond
// png_set_chunk_malloc_max or ends early ("truncated"), a profile whose header claims more
// ("exceeds application limits"), and a chunk it has no memory for, and drops it. Each such chunk
// costs inflating kMaxChunkBytes, and a file may hold a thousand of them: the first one fails the
// file instead.
extern "C" void Warning(png_structp png, png_const_charp message) {
    auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
    if (std::strstr(message, "truncated") != nullptr ||
        std::strstr(message, "exceeds application limits") != nullptr ||
        std::strstr(message, "insufficient memory") != nullptr ||
        std::strstr(message, "too large") != nullptr) {
        messages->chunkTooLarge = true;
    }
}

// libpng's allocations, counted against kLibpngBudget. Each block starts with its size.
struct Budget {
    std::size_t left = kLibpngBudget;
};
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

extern "C" png_voidp Allocate(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<Budget*>(png_get_mem_ptr(png));
    if (size > budget->left || budget->left - size < kBlockHeader) {
        return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(kBlockHeader + size));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    budget->left -= kBlockHeader + size;
    return block + kBlockHeader;
}

extern "C" void Free(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* budget = static_cast<Budget*>(png_get_mem_ptr(png));
    auto* block = static_cast<std::uint8_t*>(pointer) - kBlockHeader;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    budget->left += kBlockHeader + size;
    std::free(block);
}

struct Input {
    const ByteBuffer* data = nullptr;
    std::size_t at = 0;
};

extern "C" void ReadInput(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<Input*>(png_get_io_ptr(png));
    if (count > input->data->size() - input->at) {
        png_error(png, "The file ends early");
    }
    std::memcpy(out, input->data->data() + input->at, count);
    input->at += count;
}

// One libpng read of a datastream held in memory, which must outlive it.
class Decoder {
  public:
    Decoder(const ByteBuffer& data, const std::string& path) : path_(path) {
        png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &messages_, png::RecordErrorAndJump,
                                        Warning, &budget_, Allocate, Free);
        if (png_ == nullptr) {
            throw OutOfResourcesError();
        }
        input_.data = &data;
        Call([&] {
            info_ = png_create_info_struct(png_);
            end_ = png_create_info_struct(png_);
            png_set_read_fn(png_, &input_, ReadInput);
            // The size is checked against the pixel-block ceiling, not libpng's default
            // million pixels a side.
            png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
            png_set_chunk_cache_max(png_, kMaxCachedChunks);
            png_set_chunk_malloc_max(png_, kMaxChunkBytes);
            png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, 2);
        });
        if (info_ == nullptr || end_ == nullptr) {
            throw OutOfResourcesError();
        }
    }
    ~Decoder() { png_destroy_read_struct(&png_, &info_, &end_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }
    png_infop End() const { return end_; }

    // Runs libpng calls; a fatal error becomes the reader's error (and the decoder is
    // unusable after it).
    template <typename Step>
    void Call(Step&& step) {
        if (!png::RunGuarded(png_, step)) {
            throw picture::ReadFailure(kKind, path_, Reason());
        }
        if (messages_.chunkTooLarge) {
            throw picture::ReadFailure(kKind, path_, kChunkTooLarge);
        }
    }

  private:
    std::string Reason() const {
        if (std::strcmp(messages_.error, "Not a PNG file") == 0 ||
            std::strstr(messages_.error, "PNG file corrupted by ASCII conversion") != nullptr) {
            return "Not a PNG file";
        }
        return messages_.error[0] != '\0' ? messages_.error : "Decoding failed";
    }

    std::string path_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    png_infop end_ = nullptr;
    Input input_;
    Messages messages_;
    Budget budget_;
};

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// Whether an eXIf or iTXt chunk follows the image data. libpng reads such chunks only once
// the pixels are decoded, and a few writers put EXIF or XMP there; the orientation must be
// known before decoding. This walks only the chunks' length and type fields; libpng reads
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

// The metadata of one info structure; members already found stay as they are.
void CollectMetadata(Decoder& decoder, png_infop info, ImageMetadata& metadata) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    png_textp texts = nullptr;
    int textCount = 0;
    png_uint_32 found = 0;
    decoder.Call([&] {
        found = png_get_iCCP(decoder.Png(), info, &name, &compression, &profile, &profileBytes);
    });
    if (metadata.icc.empty() && found != 0 && profile != nullptr) {
        metadata.icc.assign(profile, profile + profileBytes);
    }
    decoder.Call([&] { found = png_get_eXIf_1(decoder.Png(), info, &exifBytes, &exif); });
    if (metadata.exif.empty() && found != 0 && exif != nullptr) {
        metadata.exif = TiffStructuredExif(exif, exifBytes);
    }
    decoder.Call([&] { textCount = png_get_text(decoder.Png(), info, &texts, nullptr); });
    for (int i = 0; metadata.xmp.empty() && texts != nullptr && i < textCount; ++i) {
        const png_text& text = texts[i];
        if (text.compression >= PNG_ITXT_COMPRESSION_NONE && text.key != nullptr &&
            std::strcmp(text.key, kXmpKeyword) == 0 && text.text != nullptr) {
            metadata.xmp.assign(text.text, text.text + text.itxt_length);
        }
    }
}

// Decodes the pixels of a second decoder into one scratch row, only to reach the chunks after
// the image data. A failure leaves the metadata as the first read found it: the picture's own
// decoding reports it.
void CollectMetadataAfterImageData(const ByteBuffer& data, const std::string& path,
                                   ImageMetadata& metadata) {
    try {
        Decoder decoder(data, path);
        png_uint_32 height = 0;
        int passes = 1;
        std::size_t rowBytes = 0;
        decoder.Call([&] {
            png_read_info(decoder.Png(), decoder.Info());
            passes = png_set_interlace_handling(decoder.Png());
            png_read_update_info(decoder.Png(), decoder.Info());
            height = png_get_image_height(decoder.Png(), decoder.Info());
            rowBytes = png_get_rowbytes(decoder.Png(), decoder.Info());
        });
        std::vector<std::uint8_t> row(rowBytes);
        png_bytep target = row.data();
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < height; ++y) {
                decoder.Call([&] { png_read_row(decoder.Png(), target, nullptr); });
            }
        }
        decoder.Call([&] { png_read_end(decoder.Png(), decoder.End()); });
        CollectMetadata(decoder, decoder.End(), metadata);
    } catch (const Error&) {
    }
}

class PngReader final : public PictureReader {
  public:
    explicit PngReader(const std::string& path)
        : path_(path), data_(ReadWholeFile(path, kMaxSourceFileBytes)), decoder_(data_, path) {
        png_structp png = decoder_.Png();
        png_infop info = decoder_.Info();
        decoder_.Call([&] { png_read_info(png, info); });
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int bitDepth = 0;
        int colourType = 0;
        int interlace = 0;
        decoder_.Call([&] {
            png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr,
                         nullptr);
        });
        width_ = static_cast<std::int32_t>(std::min<png_uint_32>(width, PNG_UINT_31_MAX));
        height_ = static_cast<std::int32_t>(std::min<png_uint_32>(height, PNG_UINT_31_MAX));
        deep_ = bitDepth == 16;
        interlaced_ = interlace != PNG_INTERLACE_NONE;
        // An interlaced picture is decoded whole before its first row is complete: up to four
        // samples of two bytes a pixel.
        const std::uint64_t pixelBytes = deep_ ? 8 : 4;
        picture::CheckPictureSize(kKind, path_, width, height, interlaced_ ? pixelBytes : 3);
        if (pixelBytes * width > kMaxRowBytes) {
            throw picture::ReadFailure(kKind, path_, "The picture is too large");
        }

        CollectMetadata(decoder_, info, metadata_);
        if ((metadata_.exif.empty() || metadata_.xmp.empty()) && MetadataAfterImageData(data_)) {
            CollectMetadataAfterImageData(data_, path_, metadata_);
        }
        metadata_.orientation = ExifOrientation(metadata_.exif);
    }

    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    const ImageMetadata& Metadata() const override { return metadata_; }

    void DecodeRows(const std::function<std::uint8_t*(std::size_t rowBytes)>& nextRow,
                    const std::function<void()>& rowDone) override {
        png_structp png = decoder_.Png();
        png_infop info = decoder_.Info();
        int passes = 1;
        std::size_t decodedRowBytes = 0;
        int channels = 0;
        decoder_.Call([&] {
            // Palettes looked up, grey below 8 bits widened, a transparent colour turned
            // into alpha; grey spread to R, G, B; 16-bit samples in this machine's order.
            png_set_expand(png);
            png_set_gray_to_rgb(png);
            if (deep_) {
                png_set_swap(png);
            }
            passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            decodedRowBytes = png_get_rowbytes(png, info);
            channels = png_get_channels(png, info);
        });
        const auto width = static_cast<std::size_t>(width_);
        if ((channels != 3 && channels != 4) ||
            decodedRowBytes != width * static_cast<std::size_t>(channels) * (deep_ ? 2 : 1)) {
            throw picture::ReadFailure(kKind, path_, "Decoding failed");
        }
        alpha_ = channels == 4;
        const std::size_t rowBytes = 3 * width;
        if (!interlaced_) {
            std::vector<std::uint16_t> decoded((decodedRowBytes + 1) / 2);
            png_bytep target = reinterpret_cast<png_bytep>(decoded.data());
            for (std::int32_t y = 0; y < height_; ++y) {
                decoder_.Call([&] { png_read_row(png, target, nullptr); });
                ConvertRow(target, nextRow(rowBytes));
                rowDone();
            }
        } else {
            // Each pass fills some pixels of some rows: the rows are complete only at the end.
            LargeBlockPtr whole = AllocatePixelBlock(decodedRowBytes * height_);
            for (int pass = 0; pass < passes; ++pass) {
                for (std::int32_t y = 0; y < height_; ++y) {
                    png_bytep target = whole.get() + decodedRowBytes * y;
                    decoder_.Call([&] { png_read_row(png, target, nullptr); });
                }
            }
            for (std::int32_t y = 0; y < height_; ++y) {
                ConvertRow(whole.get() + decodedRowBytes * y, nextRow(rowBytes));
                rowDone();
            }
        }
        // The rest of the file: the last image data's checksum and the end chunk.
        decoder_.Call([&] { png_read_end(png, decoder_.End()); });
    }

  private:
    // 16-bit samples are at an even address: rows of 16-bit words, or rows of an even
    // length in a large block.
    void ConvertRow(const std::uint8_t* decoded, std::uint8_t* row) const {
        const auto width = static_cast<std::size_t>(width_);
        if (deep_) {
            const auto* samples = reinterpret_cast<const std::uint16_t*>(decoded);
            alpha_ ? pixels::RgbaRowToBgr<65535>(samples, row, width, false)
                   : pixels::RgbRowToBgr<65535>(samples, row, width);
        } else {
            alpha_ ? pixels::RgbaRowToBgr<255>(decoded, row, width, false)
                   : pixels::RgbRowToBgr<255>(decoded, row, width);
        }
    }

    std::string path_;
    ByteBuffer data_;
    Decoder decoder_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool deep_ = false;  // 16-bit samples
    bool interlaced_ = false;
    bool alpha_ = false;
    ImageMetadata metadata_;
};

}  // namespace

std::unique_ptr<PictureReader> OpenPng(const std::string& path) {
    return std::make_unique<PngReader>(path);
}

}  // namespace brenvik
