// Windows bitmap files: the reader for every header form and depth a bitmap file uses in
// practice, and the writer for 24-bit pictures.
//
// The reader works on the whole file in memory and trusts none of its fields: every size is
// computed in 64 bits and checked against the file or the pixel-block ceiling before use.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "base/FileIo.h"
#include "imaging/Bitmap.h"
#include "imaging/BmpHeaders.h"

namespace brenvik {

using namespace bmp;

namespace {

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

LargeBlockPtr AllocateZeroedBlock(std::uint64_t bytes) {
    if (bytes > kMaxPixelBlockBytes) {
        ThrowNoMemory();
    }
    const auto size = static_cast<std::size_t>(bytes);
    LargeBlockPtr block(static_cast<std::uint8_t*>(AllocateLargeBlock(size)));
    if (!block) {
        ThrowNoMemory();
    }
    std::memset(block.get(), 0, size);
    return block;
}

}  // namespace

void Bitmap::LoadBmpFile(const std::string& path) {
    const ByteBuffer file = ReadWholeFile(path, kMaxSourceFileBytes);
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

std::uint64_t Bitmap::BmpFileBytes(std::int32_t width, std::int32_t height) {
    return kFileHeaderBytes + kInfoHeaderBytes +
           static_cast<std::uint64_t>(RowBytesFor(width, PixelFormat::Rgb24)) *
               static_cast<std::uint64_t>(height);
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
