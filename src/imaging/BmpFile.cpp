// Windows bitmap files: the reader for every header form and depth a bitmap file uses in
// practice, and the writer for 24-bit pictures.
//
// The reader works on the whole file in memory and trusts none of its fields: every size is
// computed in 64 bits and checked against the file or the pixel-block ceiling before use.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/Bitmap.h"
#include "imaging/BmpRows.h"
#include "imaging/Error.h"
#include "imaging/FileIo.h"

namespace brenvik {

namespace {

constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;  // OS/2 1.x: 16-bit sizes, 3-byte colours
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kHeaderWithMasksBytes = 52;  // first form holding the masks inside
constexpr std::uint32_t kHeaderWithAlphaBytes = 56;  // adds the alpha mask

enum Compression : std::uint32_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

[[noreturn]] void ThrowReadError() {
    throw Error("Stream read error");
}
[[noreturn]] void ThrowNotValid() {
    throw Error("Bitmap image is not valid");
}

// A pixel block the loader cannot have is reported like a refused system allocation.
[[noreturn]] void ThrowNoMemory() {
    throw Error("System Error.  Code: " + std::to_string(ENOMEM) + ".\n" + std::strerror(ENOMEM));
}

std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreU16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void StoreU32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Everything the headers say about the picture, already checked for consistency.
struct BmpLayout {
    std::int32_t width = 0;
    std::int32_t rows = 0;  // |height|
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = kNone;
    std::uint32_t imageSize = 0;
    std::uint32_t pixelOffset = 0;  // the file header's offset field, not yet trusted
    ChannelMasks masks;             // the file's masks when it has bit fields, else 5-5-5
    std::uint32_t alphaMask = 0;
    std::uint64_t colorCount = 0;
    std::uint64_t colorEntryBytes = 4;
    std::uint64_t headersEnd = 0;  // first byte after the headers and any masks
};

PixelFormat FormatForDepth(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
            return PixelFormat::Indexed1;
        case 4:
            return PixelFormat::Indexed4;
        case 8:
            return PixelFormat::Indexed8;
        case 16:
            return PixelFormat::Masked16;
        case 24:
            return PixelFormat::Rgb24;
        case 32:
            return PixelFormat::Rgb32;
        default:
            ThrowNotValid();
    }
}

bool CompressionFitsDepth(std::uint32_t compression, int bitsPerPixel) {
    switch (compression) {
        case kNone:
            return true;
        case kRle8:
            return bitsPerPixel == 8;
        case kRle4:
            return bitsPerPixel == 4;
        case kBitFields:
            return bitsPerPixel == 16 || bitsPerPixel == 32;
        default:
            return false;
    }
}

void RequireBytes(const ByteBuffer& file, std::uint64_t end) {
    if (end > file.size()) {
        ThrowReadError();
    }
}

void ReadCoreHeader(const std::uint8_t* header, BmpLayout& layout) {
    layout.width = LoadU16(header + 4);
    layout.rows = LoadU16(header + 6);
    if (LoadU16(header + 8) != 1) {
        ThrowNotValid();
    }
    layout.bitsPerPixel = LoadU16(header + 10);
    layout.colorEntryBytes = 3;
    if (layout.bitsPerPixel <= 8) {
        layout.colorCount = std::uint64_t{1} << layout.bitsPerPixel;
    }
}

void ReadInfoHeader(const ByteBuffer& file, const std::uint8_t* header, std::uint32_t headerSize,
                    BmpLayout& layout) {
    const auto width = static_cast<std::int32_t>(LoadU32(header + 4));
    const auto height = static_cast<std::int32_t>(LoadU32(header + 8));
    // The most negative height has no positive counterpart.
    if (width < 0 || height == std::numeric_limits<std::int32_t>::min()) {
        ThrowNotValid();
    }
    layout.width = width;
    layout.topDown = height < 0;
    layout.rows = height < 0 ? -height : height;
    if (LoadU16(header + 12) != 1) {
        ThrowNotValid();
    }
    layout.bitsPerPixel = LoadU16(header + 14);
    layout.compression = LoadU32(header + 16);
    layout.imageSize = LoadU32(header + 20);
    const std::uint32_t colorsUsed = LoadU32(header + 32);
    layout.colorCount = colorsUsed;
    if (colorsUsed == 0 && layout.bitsPerPixel <= 8) {
        layout.colorCount = std::uint64_t{1} << layout.bitsPerPixel;
    }
    if (layout.compression != kBitFields) {
        return;
    }
    // Bit-field masks sit inside the larger headers; after a shorter one they follow it.
    const std::uint8_t* masks = header + kInfoHeaderBytes;
    if (headerSize < kHeaderWithMasksBytes) {
        RequireBytes(file, layout.headersEnd + 12);
        masks = file.data() + layout.headersEnd;
        layout.headersEnd += 12;
    }
    layout.masks.red = LoadU32(masks);
    layout.masks.green = LoadU32(masks + 4);
    layout.masks.blue = LoadU32(masks + 8);
    if (headerSize >= kHeaderWithAlphaBytes) {
        layout.alphaMask = LoadU32(masks + 12);
    }
}

BmpLayout ReadLayout(const ByteBuffer& file) {
    RequireBytes(file, kFileHeaderBytes + 4);
    if (file[0] != 'B' || file[1] != 'M') {
        ThrowNotValid();
    }
    BmpLayout layout;
    layout.pixelOffset = LoadU32(file.data() + 10);
    const std::uint32_t headerSize = LoadU32(file.data() + kFileHeaderBytes);
    if (headerSize != kCoreHeaderBytes && headerSize < kInfoHeaderBytes) {
        ThrowNotValid();
    }
    layout.headersEnd = kFileHeaderBytes + headerSize;
    RequireBytes(file, layout.headersEnd);
    const std::uint8_t* header = file.data() + kFileHeaderBytes;
    if (headerSize == kCoreHeaderBytes) {
        ReadCoreHeader(header, layout);
    } else {
        ReadInfoHeader(file, header, headerSize, layout);
    }
    FormatForDepth(layout.bitsPerPixel);  // rejects depths no format holds
    if (!CompressionFitsDepth(layout.compression, layout.bitsPerPixel)) {
        ThrowNotValid();
    }
    return layout;
}

// Reads the colour table that follows the headers. The stored table keeps at most the
// entries the depth can address; further entries are skipped.
std::vector<ColorEntry> ReadColorTable(const ByteBuffer& file, const BmpLayout& layout,
                                       std::uint64_t count) {
    std::vector<ColorEntry> table;
    if (layout.bitsPerPixel > 8) {
        return table;
    }
    count = std::min(count, std::uint64_t{1} << layout.bitsPerPixel);
    table.resize(static_cast<std::size_t>(count));
    const std::uint8_t* entry = file.data() + layout.headersEnd;
    for (auto& color : table) {
        color = ColorEntry{entry[0], entry[1], entry[2], 0};
        entry += layout.colorEntryBytes;
    }
    return table;
}

// Destination of decoded rows. File rows are counted in file order; a top-down file's
// first row is the picture's top row, a bottom-up file's first row is its bottom row.
struct PixelTarget {
    std::uint8_t* block = nullptr;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::size_t rowBytes = 0;
    bool topDown = false;

    std::uint8_t* FileRow(std::int64_t fileRow) const {
        const std::int64_t memoryRow = topDown ? rows - 1 - fileRow : fileRow;
        return block + static_cast<std::size_t>(memoryRow) * rowBytes;
    }
};

// The file's bytes from the start of the pixel data to the end of what is present.
struct PixelData {
    const std::uint8_t* begin = nullptr;
    std::size_t size = 0;
};

void CopyUncompressedRows(const PixelData& data, const PixelTarget& target) {
    for (std::int32_t fileRow = 0; fileRow < target.rows; ++fileRow) {
        const std::size_t start = static_cast<std::size_t>(fileRow) * target.rowBytes;
        if (start >= data.size) {
            break;
        }
        std::memcpy(target.FileRow(fileRow), data.begin + start,
                    std::min(target.rowBytes, data.size - start));
    }
}

// 32-bit pixels read through the file's masks and stored as B, G, R and the alpha channel
// (0 when the file gives no alpha mask).
void ConvertBitFields32(const PixelData& data, const PixelTarget& target, const ChannelMasks& masks,
                        std::uint32_t alphaMask) {
    for (std::int32_t fileRow = 0; fileRow < target.rows; ++fileRow) {
        const std::size_t start = static_cast<std::size_t>(fileRow) * target.rowBytes;
        std::uint8_t* to = target.FileRow(fileRow);
        for (std::int32_t x = 0; x < target.width; ++x) {
            const std::size_t at = start + 4 * static_cast<std::size_t>(x);
            if (at + 4 > data.size) {
                return;
            }
            const std::uint32_t word = LoadU32(data.begin + at);
            to[4 * x] = ExtractChannel(word, masks.blue);
            to[4 * x + 1] = ExtractChannel(word, masks.green);
            to[4 * x + 2] = ExtractChannel(word, masks.red);
            to[4 * x + 3] = ExtractChannel(word, alphaMask);
        }
    }
}

// Expands RLE8 or RLE4 data into 8- or 4-bit indices. Runs that go past the right edge are
// cut there, nothing is written past the last row, and data that ends early leaves the
// remaining pixels 0.
class RleDecoder {
  public:
    RleDecoder(const PixelData& data, const PixelTarget& target, int bitsPerPixel)
        : data_(data), target_(target), fourBit_(bitsPerPixel == 4) {}

    void Run() {
        while (pos_ + 2 <= data_.size && y_ < target_.rows) {
            const unsigned count = data_.begin[pos_];
            const unsigned value = data_.begin[pos_ + 1];
            pos_ += 2;
            if (count > 0) {
                EncodedRun(count, value);
            } else if (value == 0) {  // end of line
                x_ = 0;
                ++y_;
            } else if (value == 1) {  // end of bitmap
                return;
            } else if (value == 2) {  // delta: move right and up
                if (pos_ + 2 > data_.size) {
                    return;
                }
                x_ += data_.begin[pos_];
                y_ += data_.begin[pos_ + 1];
                pos_ += 2;
            } else {
                AbsoluteRun(value);
            }
        }
    }

  private:
    void EncodedRun(unsigned count, unsigned value) {
        for (unsigned i = 0; i < count; ++i) {
            const unsigned index = !fourBit_ ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F);
            Put(index);
        }
    }

    // Literal indices, padded in the file to a 16-bit boundary.
    void AbsoluteRun(unsigned count) {
        const std::size_t bytes = fourBit_ ? (count + 1) / 2 : count;
        for (unsigned i = 0; i < count; ++i) {
            const std::size_t at = pos_ + (fourBit_ ? i / 2 : i);
            if (at >= data_.size) {
                break;
            }
            const unsigned byte = data_.begin[at];
            Put(!fourBit_ ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0x0F));
        }
        pos_ += (bytes + 1) & ~std::size_t{1};
    }

    void Put(unsigned index) {
        if (x_ < target_.width && y_ < target_.rows) {
            std::uint8_t* row = target_.FileRow(y_);
            if (!fourBit_) {
                row[x_] = static_cast<std::uint8_t>(index);
            } else {
                std::uint8_t& byte = row[x_ / 2];
                byte = (x_ % 2 == 0) ? static_cast<std::uint8_t>((byte & 0x0F) | (index << 4))
                                     : static_cast<std::uint8_t>((byte & 0xF0) | index);
            }
        }
        ++x_;
    }

    const PixelData& data_;
    const PixelTarget& target_;
    const bool fourBit_;
    std::size_t pos_ = 0;
    // Position in file rows; 64-bit so that long runs and deltas cannot overflow.
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
};

// Sets the bytes after each row's last pixel to 0.
void ClearPadBytes(const PixelTarget& target, int bitsPerPixel) {
    const std::size_t used = (static_cast<std::size_t>(target.width) * bitsPerPixel + 7) / 8;
    for (std::int32_t row = 0; row < target.rows; ++row) {
        std::memset(target.FileRow(row) + used, 0, target.rowBytes - used);
    }
}

std::uint64_t ColorTableEnd(const BmpLayout& layout) {
    return layout.headersEnd + layout.colorCount * layout.colorEntryBytes;
}

// The pixel data is found through the file header's offset when that points at or past the
// end of the headers (files may leave a gap, and an offset inside the colour table means the
// table is shorter than the header claims, colorCount being cut to what fits); an offset
// into the headers cannot be meant and is ignored in favour of the data right after the
// colour table.
std::uint64_t PixelDataStart(const BmpLayout& layout, std::uint64_t& colorCount) {
    const std::uint64_t tableStart = layout.headersEnd;
    const std::uint64_t tableEnd = ColorTableEnd(layout);
    if (layout.pixelOffset < tableStart) {
        return tableEnd;
    }
    if (layout.pixelOffset < tableEnd) {
        colorCount = (layout.pixelOffset - tableStart) / layout.colorEntryBytes;
    }
    return layout.pixelOffset;
}

// Reads up to size bytes at offset; fewer only at the end of the file. -1 on an error.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, static_cast<std::uint8_t*>(buffer) + done, size - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::unique_ptr<std::uint8_t[]> AllocateZeroedBlock(std::uint64_t bytes) {
    if (bytes > kMaxPixelBlockBytes) {
        ThrowNoMemory();
    }
    const auto size = static_cast<std::size_t>(bytes);
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block) {
        ThrowNoMemory();
    }
    AdviseHugePages(block.get(), size);  // before the first write
    std::memset(block.get(), 0, size);
    return block;
}

}  // namespace

void Bitmap::LoadBmpFile(const std::string& path) {
    const ByteBuffer file = ReadWholeFile(path);
    Bitmap loaded;
    if (file.empty()) {
        *this = std::move(loaded);
        return;
    }
    BmpLayout layout = ReadLayout(file);
    const PixelFormat format = FormatForDepth(layout.bitsPerPixel);

    RequireBytes(file, ColorTableEnd(layout));
    std::uint64_t colorCount = layout.colorCount;
    const std::uint64_t dataStart = PixelDataStart(layout, colorCount);
    loaded.colorTable_ = ReadColorTable(file, layout, colorCount);
    if (format == PixelFormat::Masked16) {
        loaded.masks_ = layout.masks;
    }

    const std::int32_t rowBytes = RowBytesFor(layout.width, format);
    if (layout.width == 0 || layout.rows == 0) {
        loaded.format_ = format;
        loaded.width_ = layout.width;
        loaded.height_ = layout.rows;
        loaded.bytesPerRow_ = rowBytes;
        *this = std::move(loaded);
        return;
    }
    if (rowBytes == 0) {
        ThrowNoMemory();
    }
    const std::uint64_t blockBytes = static_cast<std::uint64_t>(rowBytes) * layout.rows;
    auto block = AllocateZeroedBlock(blockBytes);

    // Uncompressed data always spans full rows; compressed data spans the header's image
    // size, or the uncompressed size when that field is 0 (run-length data that is longer
    // is cut there). Whatever lies past the end of the file is missing and stays 0.
    const bool compressed = layout.compression == kRle8 || layout.compression == kRle4;
    const std::uint64_t length =
        (compressed && layout.imageSize != 0) ? layout.imageSize : blockBytes;
    PixelData data;
    if (dataStart < file.size()) {
        data.begin = file.data() + dataStart;
        data.size =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, file.size() - dataStart));
    }
    const PixelTarget target{block.get(), layout.width, layout.rows,
                             static_cast<std::size_t>(rowBytes), layout.topDown};
    if (compressed) {
        RleDecoder(data, target, layout.bitsPerPixel).Run();
    } else if (layout.compression == kBitFields && layout.bitsPerPixel == 32) {
        ConvertBitFields32(data, target, layout.masks, layout.alphaMask);
    } else {
        CopyUncompressedRows(data, target);
        ClearPadBytes(target, layout.bitsPerPixel);
    }
    loaded.ReplaceBlock(layout.width, layout.rows, format, std::move(block));
    *this = std::move(loaded);
}

std::unique_ptr<Bmp24Rows> Bmp24Rows::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<Bmp24Rows> rows(new Bmp24Rows(fd));  // owns fd from here on
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<std::uint64_t>(info.st_size) > kMaxPixelBlockBytes) {
        return nullptr;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    // The headers of any file this reads lie in its first few hundred bytes; a file whose
    // headers need more is left to LoadBmpFile.
    constexpr std::size_t kHeadBytes = 4096;
    ByteBuffer head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes)));
    if (ReadAt(fd, head.data(), head.size(), 0) != static_cast<std::int64_t>(head.size())) {
        return nullptr;
    }
    BmpLayout layout;
    try {
        layout = ReadLayout(head);
    } catch (const Error&) {
        return nullptr;
    }
    std::uint64_t colorCount = layout.colorCount;
    const std::uint64_t dataStart = PixelDataStart(layout, colorCount);
    const std::int32_t rowBytes = Bitmap::RowBytesFor(layout.width, PixelFormat::Rgb24);
    if (layout.bitsPerPixel != 24 || layout.compression != kNone || layout.width == 0 ||
        layout.rows == 0 || rowBytes == 0 || ColorTableEnd(layout) > fileSize ||
        static_cast<std::uint64_t>(rowBytes) * layout.rows > kMaxPixelBlockBytes) {
        return nullptr;
    }
    rows->width_ = layout.width;
    rows->height_ = layout.rows;
    rows->topDown_ = layout.topDown;
    rows->rowBytes_ = static_cast<std::size_t>(rowBytes);
    rows->dataStart_ = dataStart;
    rows->fileSize_ = fileSize;
    return rows;
}

std::uint64_t Bmp24Rows::FileRowOf(std::int32_t y) const {
    return static_cast<std::uint64_t>(topDown_ ? y : height_ - 1 - y);
}

bool Bmp24Rows::ReadRows(std::int32_t first, std::int32_t end,
                         const std::function<void(const std::uint8_t*)>& row) const {
    first = std::max(first, 0);
    end = std::min(end, height_);
    // A band of rows is one stretch of the file, read at once.
    constexpr std::int32_t kBandRows = 32;
    ByteBuffer band;
    for (std::int32_t top = first; top < end; top += kBandRows) {
        const std::int32_t bottom = std::min(top + kBandRows, end);
        const std::uint64_t lowestFileRow = std::min(FileRowOf(top), FileRowOf(bottom - 1));
        const std::size_t bytes = rowBytes_ * static_cast<std::size_t>(bottom - top);
        try {
            band.resize(bytes + kRowSlack);
        } catch (const std::bad_alloc&) {
            return false;  // the whole-file reader reports the lack of memory its own way
        }
        const std::uint64_t offset = dataStart_ + lowestFileRow * rowBytes_;
        const std::int64_t got =
            offset < fileSize_ ? ReadAt(file_.Get(), band.data(), bytes, offset) : 0;
        if (got < 0) {
            return false;
        }
        std::memset(band.data() + got, 0, band.size() - static_cast<std::size_t>(got));
        for (std::int32_t y = top; y < bottom; ++y) {
            row(band.data() + (FileRowOf(y) - lowestFileRow) * rowBytes_);
        }
    }
    return true;
}

void Bitmap::SaveBmpFile(const std::string& path) const {
    AtomicFileWriter writer(path);
    if (!Empty()) {
        // Only 24-bit pictures are written; any other format is saved as a 24-bit copy.
        const Bitmap* picture = this;
        Bitmap converted;
        if (format_ != PixelFormat::Rgb24) {
            converted.Assign(*this);
            converted.SetPixelFormat(PixelFormat::Rgb24);
            picture = &converted;
        }
        constexpr std::uint32_t kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
        // The block is at most kMaxPixelBlockBytes, so every size fits in 32 bits.
        const auto imageBytes = static_cast<std::uint32_t>(picture->PixelBlockSize());
        std::uint8_t header[kHeadersBytes] = {'B', 'M'};
        StoreU32(header + 2, kHeadersBytes + imageBytes);
        StoreU32(header + 10, kHeadersBytes);
        StoreU32(header + 14, kInfoHeaderBytes);
        StoreU32(header + 18, static_cast<std::uint32_t>(picture->width_));
        StoreU32(header + 22, static_cast<std::uint32_t>(picture->height_));
        StoreU16(header + 26, 1);
        StoreU16(header + 28, 24);
        StoreU32(header + 34, imageBytes);
        writer.Write(header, sizeof header);
        writer.Write(picture->PixelBlock(), picture->PixelBlockSize());
    }
    writer.Commit();
}

}  // namespace brenvik
