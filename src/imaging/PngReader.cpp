// PNG files through libpng, which decodes a little faster than libspng here (bench/PngBench:
// 200 against 211 ms of processor time for a 4000 x 3000 photo-like file, rows in B, G, R)
// and reads damaged ancillary chunks leniently, as other programs do.
// Every libpng call runs under png::RunGuarded (PngInternals.h).
//
// Text chunks are left to a walk over the chunks of the datastream (ReadChunkMetadata): only
// the XMP packet is inflated, and EXIF or XMP after the image data is found without decoding
// the pixels first.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/ByteBuffer.h"
#include "base/FileIo.h"
#include "base/Translate.h"
#include "imaging/Exif.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureReader.h"
#include "imaging/PixelRows.h"
#include "imaging/PngInternals.h"

namespace brenvik {

namespace {

const std::string kKind = "PNG";

// Ancillary chunks (profiles, EXIF) are held in memory, and compressed ones inflated: a few
// bytes of zlib stream can claim gigabytes. No real profile or XMP packet comes near this; a
// compressed one beyond it, or cut short, fails the file (libpng itself fails any chunk
// longer than this).
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;
// libpng's default: at most this many ancillary chunks are kept.
constexpr png_uint_32 kMaxCachedChunks = 1000;
// All that libpng allocates for one file together: its chunks and its two rows of up to
// kMaxRowBytes. Beyond this an allocation fails, and the file with it.
constexpr std::size_t kMaxRowBytes = std::size_t{64} << 20;
constexpr std::size_t kLibpngBudget = 4 * kMaxRowBytes;
// Text chunks hold nothing this program uses but XMP, which ReadChunkMetadata takes from its
// iTXt chunk: libpng skips them unread, so no text is inflated that is not carried.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt";

// The keyword of the iTXt chunk that holds an XMP packet.
constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";

const char* const kChunkTooLarge =
    TrLater("A compressed chunk is damaged or larger than this program reads");
// What ReadInput tells libpng; libpng's own texts are shown as they are.
const char* const kFileEndsEarly = TrLater("The file ends early");

// libpng warns about chunks it drops and goes on. Nothing is printed; what matters of those
// chunks is judged from the chunks themselves (ProfileTooLarge) and from the budget.
extern "C" void Warning(png_structp, png_const_charp) {}

constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

extern "C" png_voidp Allocate(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<png::Budget*>(png_get_mem_ptr(png));
    if (size > budget->left || budget->left - size < kBlockHeader) {
        budget->refused = true;
        return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(kBlockHeader + size));
    if (block == nullptr) {
        budget->refused = true;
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
    auto* budget = static_cast<png::Budget*>(png_get_mem_ptr(png));
    auto* block = static_cast<std::uint8_t*>(pointer) - kBlockHeader;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    budget->left += kBlockHeader + size;
    std::free(block);
}

extern "C" void ReadInput(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<png::Input*>(png_get_io_ptr(png));
    if (count > input->data->size() - input->at) {
        png_error(png, kFileEndsEarly);
    }
    std::memcpy(out, input->data->data() + input->at, count);
    input->at += count;
}

}  // namespace

namespace png {

ReadStructs::~ReadStructs() {
    if (png != nullptr) {
        png_destroy_read_struct(&png, &info, &end);
    }
}

Decoder::Decoder(const ByteBuffer& data, const std::string& path, Budget& budget)
    : path_(path), budget_(budget) {
    input_.data = &data;
    structs_.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &messages_, RecordErrorAndJump,
                                            Warning, &budget_, Allocate, Free);
    if (structs_.png == nullptr) {
        throw OutOfResourcesError();
    }
    png_structp png = structs_.png;
    const auto create = [&] {
        structs_.info = png_create_info_struct(png);
        structs_.end = png_create_info_struct(png);
        png_set_read_fn(png, &input_, ReadInput);
        // The size is checked against the pixel-block ceiling, not libpng's default
        // million pixels a side.
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_chunk_cache_max(png, kMaxCachedChunks);
        png_set_chunk_malloc_max(png, kMaxChunkBytes);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, 3);
    };
    if (!RunGuarded(png, create) || structs_.info == nullptr || structs_.end == nullptr) {
        throw OutOfResourcesError();
    }
}

void Decoder::Fail(bool completed) const {
    throw picture::ReadFailure(kKind, path_, completed ? Tr(kChunkTooLarge) : Reason());
}

std::string Decoder::Reason() const {
    if (std::strcmp(messages_.error, "Not a PNG file") == 0 ||
        std::strstr(messages_.error, "PNG file corrupted by ASCII conversion") != nullptr) {
        return Tr("Not a PNG file");
    }
    if (std::strcmp(messages_.error, kFileEndsEarly) == 0) {
        return Tr(kFileEndsEarly);
    }
    return messages_.error[0] != '\0' ? messages_.error : Tr("Decoding failed");
}

}  // namespace png

namespace {

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// One chunk of a datastream: its type, its stated length, its data as far as the file holds
// it, and whether its CRC matches (libpng drops an ancillary chunk whose CRC does not).
struct Chunk {
    std::string_view type;
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool intact = false;
};

// Calls visit(chunk) for the chunks from the first to IEND; a chunk that runs past the end of
// the data is the last one visited. Only lengths and types are trusted to find the chunks.
template <typename Visit>
void WalkChunks(const ByteBuffer& data, Visit&& visit) {
    constexpr std::size_t kSignatureBytes = 8;
    std::size_t at = kSignatureBytes;
    while (data.size() >= 8 && at <= data.size() - 8) {
        const std::uint8_t* typeAndData = data.data() + at + 4;
        Chunk chunk;
        chunk.type = std::string_view(reinterpret_cast<const char*>(typeAndData), 4);
        chunk.length = BigEndian32(data.data() + at);
        chunk.data = typeAndData + 4;
        const bool whole = data.size() - at >= 12 && chunk.length <= data.size() - at - 12;
        chunk.size = whole ? chunk.length : data.size() - at - 8;
        chunk.intact = whole && crc32(0, typeAndData, 4 + chunk.length) ==
                                    BigEndian32(chunk.data + chunk.length);
        visit(chunk);
        if (!whole || chunk.type == "IEND") {
            return;
        }
        at += 12 + std::size_t{chunk.length};
    }
}

// The longest chunk libpng reads before it gives up the file: kMaxChunkBytes, or for image
// data the picture's rows with zlib's overhead, whichever is more (png_check_chunk_length).
std::uint64_t LongestChunk(const Chunk& chunk, const Chunk& header) {
    constexpr std::uint64_t kLargest = PNG_UINT_31_MAX;
    if (chunk.type != "IDAT" || header.size < 13) {
        return kMaxChunkBytes;
    }
    static constexpr std::uint64_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const std::uint64_t width = BigEndian32(header.data);
    const std::uint64_t height = BigEndian32(header.data + 4);
    const std::uint64_t channels = header.data[9] < 7 ? kChannels[header.data[9]] : 0;
    std::uint64_t rowFactor =
        width * channels * (header.data[8] > 8 ? 2 : 1) + 1 + (header.data[12] != 0 ? 6 : 0);
    std::uint64_t limit = height > 0xFFFFFFFFu / rowFactor ? kLargest : height * rowFactor;
    rowFactor = std::min<std::uint64_t>(rowFactor, 32566);
    limit += 6 + 5 * (limit / rowFactor + 1);
    return std::max<std::uint64_t>(std::min(limit, kLargest), kMaxChunkBytes);
}

// How a zlib stream ended: at its end, where the reader had enough, with its input used up
// before its end, or damaged.
enum class StreamEnd { Complete, Enough, Cut, Damaged };

// Inflates a zlib stream, handing out what it inflates in pieces to take(bytes, count), which
// returns false once it has enough.
template <typename Take>
StreamEnd Inflate(const std::uint8_t* data, std::size_t size, Take&& take) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw OutOfResourcesError();
    }
    std::uint8_t piece[16384];
    stream.next_in = const_cast<std::uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);  // a chunk holds less than 2^31 bytes
    StreamEnd end = StreamEnd::Cut;
    for (;;) {
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t count = sizeof piece - stream.avail_out;
        if (count > 0 && !take(static_cast<const std::uint8_t*>(piece), count)) {
            end = StreamEnd::Enough;
            break;
        }
        if (result == Z_STREAM_END) {
            end = StreamEnd::Complete;
            break;
        }
        if (result == Z_BUF_ERROR || (result == Z_OK && count == 0)) {
            break;  // the input is used up
        }
        if (result != Z_OK) {
            end = result == Z_MEM_ERROR ? StreamEnd::Cut : StreamEnd::Damaged;
            break;
        }
    }
    inflateEnd(&stream);
    return end;
}

// The length of a chunk's keyword (1 to 79 bytes, then a NUL), or 0 when it has none.
std::size_t KeywordLength(const Chunk& chunk) {
    const auto* end = static_cast<const std::uint8_t*>(
        std::memchr(chunk.data, 0, std::min<std::size_t>(chunk.size, 80)));
    return end == nullptr ? 0 : static_cast<std::size_t>(end - chunk.data);
}

// Whether libpng would drop an iCCP chunk because its header states a profile of more than
// kMaxChunkBytes, which fails the file. A profile cut short or damaged is dropped, and the
// picture read without it. Inflates no more than the header, which libpng inflates too.
bool ProfileTooLarge(const Chunk& chunk) {
    const std::size_t keyword = KeywordLength(chunk);
    if (keyword == 0 || keyword + 2 > chunk.size || chunk.data[keyword + 1] != 0) {
        return false;  // no keyword or an unknown method: libpng drops it unread
    }
    constexpr std::size_t kHeaderBytes = 132;
    std::vector<std::uint8_t> header;
    Inflate(chunk.data + keyword + 2, chunk.size - keyword - 2,
            [&](const std::uint8_t* bytes, std::size_t count) {
                header.insert(header.end(), bytes,
                              bytes + std::min(count, kHeaderBytes - header.size()));
                return header.size() < kHeaderBytes;
            });
    return header.size() == kHeaderBytes && BigEndian32(header.data()) > kMaxChunkBytes;
}

// Metadata the walk reads from the chunks themselves.
struct ChunkMetadata {
    std::vector<std::uint8_t> exifAfterImageData;  // as stored in the first eXIf chunk there
    std::vector<std::uint8_t> xmp;
    bool chunkTooLarge = false;  // a profile or XMP packet libpng would have refused
};

// The eXIf chunks libpng keeps: at least two bytes, and a byte order ("II", "MM") unless the
// second byte matches the first.
bool ExifKept(const Chunk& chunk) {
    return chunk.size >= 2 &&
           (chunk.data[1] == 'M' || chunk.data[1] == 'I' || chunk.data[0] == chunk.data[1]);
}

// The XMP packet of an iTXt chunk with the XMP keyword, laid out as libpng reads it: keyword,
// compression flag and method, language tag, translated keyword, text. False when libpng
// would drop the chunk; chunkTooLarge when its compressed text is cut short or inflates
// beyond kMaxChunkBytes with the chunk's prefix.
bool ReadXmpPacket(const Chunk& chunk, ChunkMetadata& metadata) {
    const std::size_t keyword = KeywordLength(chunk);
    if (keyword != kXmpKeyword.size() || keyword + 5 > chunk.size ||
        std::string_view(reinterpret_cast<const char*>(chunk.data), keyword) != kXmpKeyword) {
        return false;
    }
    const bool compressed = chunk.data[keyword + 1] != 0;
    if (compressed && (chunk.data[keyword + 1] != 1 || chunk.data[keyword + 2] != 0)) {
        return false;
    }
    std::size_t at = keyword + 3;
    for (int field = 0; field < 2; ++field) {  // language tag, translated keyword
        while (at < chunk.size && chunk.data[at] != 0) {
            ++at;
        }
        ++at;
    }
    if (!compressed) {
        if (at > chunk.size) {
            return false;
        }
        metadata.xmp.assign(chunk.data + at, chunk.data + chunk.size);
        return true;
    }
    if (at >= chunk.size) {
        return false;
    }
    const std::size_t limit = kMaxChunkBytes - (at + 1);
    std::vector<std::uint8_t> packet;
    const StreamEnd end = Inflate(chunk.data + at, chunk.size - at,
                                  [&](const std::uint8_t* bytes, std::size_t count) {
                                      if (count > limit - packet.size()) {
                                          return false;
                                      }
                                      packet.insert(packet.end(), bytes, bytes + count);
                                      return true;
                                  });
    if (end == StreamEnd::Complete) {
        metadata.xmp = std::move(packet);
        return true;
    }
    metadata.chunkTooLarge = end != StreamEnd::Damaged;
    return metadata.chunkTooLarge;
}

// One walk over the chunks: their lengths are checked as libpng checks them, the first
// profile libpng reads is checked, the first XMP packet read, and the first EXIF after the
// image data kept. libpng reads chunks after the image data only once the pixels are decoded,
// and the orientation must be known before.
ChunkMetadata ReadChunkMetadata(const ByteBuffer& data) {
    ChunkMetadata metadata;
    bool imageDataSeen = false;
    bool paletteSeen = false;
    bool profileSeen = false;
    bool xmpSeen = false;
    Chunk header;
    WalkChunks(data, [&](const Chunk& chunk) {
        if (chunk.type == "IHDR" && header.data == nullptr) {
            header = chunk;
        }
        metadata.chunkTooLarge |= chunk.length > LongestChunk(chunk, header);
        if (chunk.type == "IDAT") {
            imageDataSeen = true;
        } else if (chunk.type == "PLTE") {
            paletteSeen = true;
        } else if (chunk.type == "iCCP" && !profileSeen && !imageDataSeen && !paletteSeen) {
            profileSeen = true;
            metadata.chunkTooLarge |= ProfileTooLarge(chunk);
        } else if (chunk.type == "iTXt" && !xmpSeen && chunk.intact &&
                   chunk.size <= kMaxChunkBytes && !metadata.chunkTooLarge) {
            xmpSeen = ReadXmpPacket(chunk, metadata);
        } else if (chunk.type == "eXIf" && imageDataSeen && chunk.intact &&
                   metadata.exifAfterImageData.empty() && ExifKept(chunk)) {
            metadata.exifAfterImageData.assign(chunk.data, chunk.data + chunk.size);
        }
    });
    return metadata;
}

// The profile and EXIF libpng read before the image data.
void CollectMetadata(png::Decoder& decoder, ImageMetadata& metadata) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    png_uint_32 found = 0;
    decoder.Call([&] {
        found = png_get_iCCP(decoder.Png(), decoder.Info(), &name, &compression, &profile,
                             &profileBytes);
    });
    if (found != 0 && profile != nullptr) {
        metadata.icc.assign(profile, profile + profileBytes);
    }
    decoder.Call([&] { found = png_get_eXIf_1(decoder.Png(), decoder.Info(), &exifBytes, &exif); });
    if (found != 0 && exif != nullptr) {
        metadata.exif = TiffStructuredExif(exif, exifBytes);
    }
}

class PngReader final : public PictureReader {
  public:
    explicit PngReader(const std::string& path)
        : path_(path),
          data_(ReadWholeFile(path, kMaxSourceFileBytes)),
          budget_{kLibpngBudget},
          decoder_(data_, path, budget_) {
        png_structp png = decoder_.Png();
        png_infop info = decoder_.Info();
        decoder_.Call([&] { png_read_info(png, info); });
        const ChunkMetadata chunks = ReadChunkMetadata(data_);
        if (chunks.chunkTooLarge) {
            throw picture::ReadFailure(kKind, path_, Tr(kChunkTooLarge));
        }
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
            throw picture::ReadFailure(kKind, path_, Tr("The picture is too large"));
        }

        CollectMetadata(decoder_, metadata_);
        if (metadata_.exif.empty()) {
            metadata_.exif = TiffStructuredExif(chunks.exifAfterImageData.data(),
                                                chunks.exifAfterImageData.size());
        }
        metadata_.xmp = chunks.xmp;
        metadata_.orientation = ExifOrientation(metadata_.exif);
    }

    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    const ImageMetadata& Metadata() const override { return metadata_; }

    // An interlaced picture is held whole as libpng decodes it; another a row at a time.
    std::uint64_t DecodingBytes() const override {
        const std::uint64_t rowBytes = (deep_ ? 8u : 4u) * static_cast<std::uint64_t>(width_);
        return data_.size() + rowBytes * (interlaced_ ? static_cast<std::uint64_t>(height_) : 2);
    }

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
            throw picture::ReadFailure(kKind, path_, Tr("Decoding failed"));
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
    png::Budget budget_;
    png::Decoder decoder_;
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
