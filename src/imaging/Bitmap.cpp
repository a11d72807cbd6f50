/*
 * Stores a picture as one bottom-up pixel block and resizes, copies, converts and crops it.
 * SetSize, Assign and the two converters share a pattern: they build a new block to one side while
 * the old fields still describe the old pixels, then hand it to ReplaceBlock, which switches size,
 * format, row length and block together. Conversion goes through ForEachPixelOfRow, which decodes
 * a source row of the current format into blue, green and red values for a callback to store.
 * RowPointer turns top-down row numbers into addresses in the bottom-up block.
 */
#include "imaging/Bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/Error.h"
#include "base/Translate.h"

namespace brenvik {

int BitsPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::Indexed1:
            return 1;
        case PixelFormat::Indexed4:
            return 4;
        case PixelFormat::Indexed8:
            return 8;
        case PixelFormat::Masked16:
            return 16;
        case PixelFormat::Rgb24:
            return 24;
        case PixelFormat::Rgb32:
            return 32;
    }
    return 24;
}

std::int32_t Bitmap::RowBytesFor(std::int32_t width, PixelFormat format) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(std::max(width, 0)) * BitsPerPixel(format);
    // Rounds up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 gives 4
    // units, so the row takes 16 bytes, 15 used and 1 pad.
    const std::uint64_t bytes = (bits + 31) / 32 * 4;
    // The product is formed in 64 bits so that an overlong row is detected here instead of
    // wrapping. Width 0 also yields 0, so callers that read 0 as a failure deal with empty
    // pictures first.
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return 0;
    }
    return static_cast<std::int32_t>(bytes);
}

LargeBlockPtr AllocatePixelBlock(std::size_t bytes) {
    if (bytes > kMaxPixelBlockBytes) {
        throw OutOfResourcesError();
    }
    LargeBlockPtr block(static_cast<std::uint8_t*>(AllocateLargeBlock(bytes)));
    if (!block) {
        throw OutOfResourcesError();
    }
    return block;
}

Bitmap::Bitmap(Bitmap&& other) noexcept {
    *this = std::move(other);
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    // Without this test a self-move would reach the clear() below and lose the bitmap's own colour
    // table.
    if (&other != this) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        bytesPerRow_ = std::exchange(other.bytesPerRow_, 0);
        format_ = std::exchange(other.format_, PixelFormat::Rgb24);
        pixels_ = std::move(other.pixels_);
        colorTable_ = std::move(other.colorTable_);
        // A moved-from vector is only guaranteed to be valid, not empty, so it is emptied
        // explicitly.
        other.colorTable_.clear();
        masks_ = std::exchange(other.masks_, ChannelMasks{});
    }
    return *this;
}

// Expects value to fit in the given number of bits. With 5 bits, 22 (10110) shifts up to 176 and
// 176 >> 5 adds 5, giving 181.
std::uint8_t WidenChannel(std::uint32_t value, int bits) {
    if (bits <= 0) {
        return 0;
    }
    if (bits >= 8) {
        return static_cast<std::uint8_t>(value >> (bits - 8));
    }
    // Place the n bits at the top of the byte, then copy them down until the byte is full.
    std::uint32_t result = value << (8 - bits);
    // Each pass doubles the number of filled bits, so one bit needs three passes: 128, 192, 240,
    // 255.
    for (int filled = bits; filled < 8; filled *= 2) {
        result |= result >> filled;
    }
    return static_cast<std::uint8_t>(result);
}

std::uint8_t ExtractChannel(std::uint32_t word, std::uint32_t mask) {
    // An absent channel reads as 0. The early return also keeps the shift below valid, since
    // countr_zero(0) is 32 and shifting a 32-bit value by 32 is undefined.
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const std::uint32_t shifted = mask >> shift;
    // A mask with holes counts up to its highest bit; files with such masks are rare and
    // this keeps the arithmetic defined.
    const int bits = std::bit_width(shifted);
    // With the default green mask 0x03E0, the word 0x02C0 gives shift 5, bits 5 and value 22,
    // which widens to 181.
    return WidenChannel((word & mask) >> shift, bits);
}

// Expects a block already laid out with the row length RowBytesFor gives for this width and
// format, or null for an empty picture. The old block is released here, so anything still needed
// from it must be read before the call. The colour table and masks are left to the caller.
void Bitmap::ReplaceBlock(std::int32_t width, std::int32_t height, PixelFormat format,
                          LargeBlockPtr pixels) {
    width_ = width;
    height_ = height;
    format_ = format;
    bytesPerRow_ = RowBytesFor(width, format);
    pixels_ = std::move(pixels);
}

void Bitmap::SetSize(std::int32_t width, std::int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) {
        return;
    }
    // The non-zero side is still recorded, so setting width and height one after the other works:
    // SetWidth(100) on a new bitmap stores 100 x 0, and SetHeight(50) then allocates 100 x 50.
    if (width == 0 || height == 0) {
        ReplaceBlock(width, height, format_, nullptr);
        return;
    }
    const std::int32_t rowBytes = RowBytesFor(width, format_);
    if (rowBytes == 0) {
        throw OutOfResourcesError();
    }
    // The total is checked in 64 bits before it is narrowed to size_t. A throw up to and including
    // the allocation leaves the old picture intact.
    const std::uint64_t total =
        static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height);
    if (total > kMaxPixelBlockBytes) {
        throw OutOfResourcesError();
    }
    auto block = AllocatePixelBlock(static_cast<std::size_t>(total));

    // Pixel bytes white, pad bytes 0.
    const std::size_t usedBytes = (static_cast<std::size_t>(width) * BitsPerPixel(format_) + 7) / 8;
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = block.get() + static_cast<std::size_t>(r) * rowBytes;
        std::memset(row, 0xFF, usedBytes);
        // usedBytes is rounded up, so spare bits in the last used byte stay set; only the whole
        // bytes after it are cleared.
        std::memset(row + usedBytes, 0, rowBytes - usedBytes);
    }
    // Keep the overlapping part of the old picture at the top-left.
    if (pixels_) {
        const std::int32_t keepRows = std::min(height, height_);
        const std::int32_t keepWidth = std::min(width, width_);
        const std::size_t keepBits = static_cast<std::size_t>(keepWidth) * BitsPerPixel(format_);
        const std::size_t wholeBytes = keepBits / 8;
        const unsigned tailBits = keepBits % 8;
        for (std::int32_t k = 0; k < keepRows; ++k) {
            // k counts from the top in both pictures, but each block is flipped by its own height.
            // RowPointer still uses the old height_ and row length here, which is why ReplaceBlock
            // comes last.
            const std::uint8_t* from = RowPointer(k);
            std::uint8_t* to = block.get() + static_cast<std::size_t>(height - 1 - k) * rowBytes;
            std::memcpy(to, from, wholeBytes);
            if (tailBits != 0) {
                // Pixels fill a byte from its high bits down. Keeping 10 pixels at 1 bit copies
                // one whole byte and leaves 2 tail bits, so keepMask is 0xC0: the top two bits
                // come from the old row, the other six stay white.
                const std::uint8_t keepMask = static_cast<std::uint8_t>(0xFF00u >> tailBits);
                to[wholeBytes] = static_cast<std::uint8_t>((from[wholeBytes] & keepMask) |
                                                           (to[wholeBytes] & ~keepMask));
            }
        }
    }
    ReplaceBlock(width, height, format_, std::move(block));
}

std::uint8_t* Bitmap::RowPointer(std::int32_t row) {
    return const_cast<std::uint8_t*>(std::as_const(*this).RowPointer(row));
}

const std::uint8_t* Bitmap::RowPointer(std::int32_t row) const {
    if (!pixels_ || row < 0 || row >= height_) {
        throw Error(Tr("Scan line index out of range"));
    }
    // Row 0 lies at the end of the block: with 3 rows it starts at 2 * bytesPerRow_, and row 2
    // starts at offset 0.
    return pixels_.get() + static_cast<std::size_t>(height_ - 1 - row) * bytesPerRow_;
}

void Bitmap::Assign(const Bitmap& other) {
    if (&other == this) {
        return;
    }
    // The new block is allocated and filled before any member changes, so a refused allocation
    // leaves this bitmap as it was. An empty source gives a null block, yet its size and format
    // are still copied.
    LargeBlockPtr block;
    if (other.pixels_) {
        block = AllocatePixelBlock(other.PixelBlockSize());
        std::memcpy(block.get(), other.pixels_.get(), other.PixelBlockSize());
    }
    colorTable_ = other.colorTable_;
    masks_ = other.masks_;
    ReplaceBlock(other.width_, other.height_, other.format_, std::move(block));
}

namespace {

ColorEntry TableColor(const std::vector<ColorEntry>& table, unsigned index) {
    // An index past the end of the table reads as black.
    return index < table.size() ? table[index] : ColorEntry{};
}

// Calls put(x, blue, green, red) for every pixel of one source row.
template <typename Put>
void ForEachPixelOfRow(const Bitmap& bitmap, const std::uint8_t* row, Put&& put) {
    const std::int32_t width = bitmap.Width();
    const auto& table = bitmap.ColorTable();
    switch (bitmap.Format()) {
        case PixelFormat::Indexed1:
            for (std::int32_t x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                const ColorEntry c = TableColor(table, (row[x >> 3] >> (7 - (x & 7))) & 1);
                put(x, c.blue, c.green, c.red);
            }
            break;
        case PixelFormat::Indexed4:
            for (std::int32_t x = 0; x < width; ++x) {
                const unsigned byte = row[x >> 1];
                // Even columns sit in the high four bits, odd columns in the low four.
                const ColorEntry c = TableColor(table, (x & 1) ? (byte & 0x0F) : (byte >> 4));
                put(x, c.blue, c.green, c.red);
            }
            break;
        case PixelFormat::Indexed8:
            for (std::int32_t x = 0; x < width; ++x) {
                const ColorEntry c = TableColor(table, row[x]);
                put(x, c.blue, c.green, c.red);
            }
            break;
        case PixelFormat::Masked16: {
            const ChannelMasks& m = bitmap.Masks();
            for (std::int32_t x = 0; x < width; ++x) {
                // Built byte by byte, so the result doesn't depend on the host's byte order.
                const std::uint32_t word = row[2 * x] | (row[2 * x + 1] << 8);
                put(x, ExtractChannel(word, m.blue), ExtractChannel(word, m.green),
                    ExtractChannel(word, m.red));
            }
            break;
        }
        case PixelFormat::Rgb24:
            for (std::int32_t x = 0; x < width; ++x) {
                put(x, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
            }
            break;
        case PixelFormat::Rgb32:
            for (std::int32_t x = 0; x < width; ++x) {
                // The fourth byte of each pixel is not passed on.
                put(x, row[4 * x], row[4 * x + 1], row[4 * x + 2]);
            }
            break;
    }
}

}  // namespace

void Bitmap::ConvertToRgb24() {
    const std::int32_t rowBytes = RowBytesFor(width_, PixelFormat::Rgb24);
    const std::uint64_t total = static_cast<std::uint64_t>(rowBytes) * height_;
    // The limit is checked again because conversion can enlarge the picture: 1-bit pixels grow
    // 24-fold. A row length of 0 counts as failure, so SetPixelFormat calls this only when there
    // are pixels.
    if (rowBytes == 0 || total > kMaxPixelBlockBytes) {
        throw OutOfResourcesError();
    }
    auto block = AllocatePixelBlock(static_cast<std::size_t>(total));
    const std::size_t usedBytes = static_cast<std::size_t>(width_) * 3;
    for (std::int32_t k = 0; k < height_; ++k) {
        std::uint8_t* to = block.get() + static_cast<std::size_t>(height_ - 1 - k) * rowBytes;
        ForEachPixelOfRow(*this, RowPointer(k),
                          [to](std::int32_t x, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
                              to[3 * x] = b;
                              to[3 * x + 1] = g;
                              to[3 * x + 2] = r;
                          });
        // The new block is uninitialised, so the pad bytes need clearing here.
        std::memset(to + usedBytes, 0, rowBytes - usedBytes);
    }
    // The table must survive until the last row is decoded, as indexed pixels are looked up in it.
    colorTable_.clear();
    ReplaceBlock(width_, height_, PixelFormat::Rgb24, std::move(block));
}

void Bitmap::ConvertToRgb32() {
    const std::int32_t rowBytes = RowBytesFor(width_, PixelFormat::Rgb32);
    const std::uint64_t total = static_cast<std::uint64_t>(rowBytes) * height_;
    if (rowBytes == 0 || total > kMaxPixelBlockBytes) {
        throw OutOfResourcesError();
    }
    auto block = AllocatePixelBlock(static_cast<std::size_t>(total));
    // No pad bytes need clearing, since 4 bytes per pixel already make every row a multiple of 4.
    for (std::int32_t k = 0; k < height_; ++k) {
        std::uint8_t* to = block.get() + static_cast<std::size_t>(height_ - 1 - k) * rowBytes;
        ForEachPixelOfRow(*this, RowPointer(k),
                          [to](std::int32_t x, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
                              to[4 * x] = b;
                              to[4 * x + 1] = g;
                              to[4 * x + 2] = r;
                              // The fourth byte is set to 255 for every pixel, whatever the source
                              // format.
                              to[4 * x + 3] = 255;
                          });
    }
    colorTable_.clear();
    ReplaceBlock(width_, height_, PixelFormat::Rgb32, std::move(block));
}

void Bitmap::SetPixelFormat(PixelFormat format) {
    if (format == format_) {
        return;
    }
    // With nothing to convert, any format is accepted, and a later SetSize allocates in it. The
    // row length is recomputed to stay in step with the format.
    if (!pixels_) {
        format_ = format;
        bytesPerRow_ = RowBytesFor(width_, format);
        return;
    }
    switch (format) {
        case PixelFormat::Rgb24:
            ConvertToRgb24();
            break;
        case PixelFormat::Rgb32:
            ConvertToRgb32();
            break;
        // A bitmap that holds pixels can't be turned into an indexed or Masked16 one.
        default:
            throw Error(Tr("Bitmap image is not valid"));
    }
}

Bitmap Cropped(const Bitmap& picture, const PictureRegion& region) {
    // Declared outside the if because rgb may point to it until the last row is copied; the
    // caller's picture is never modified.
    Bitmap converted;
    const Bitmap* rgb = &picture;
    if (picture.Format() != PixelFormat::Rgb24) {
        converted.Assign(picture);
        converted.SetPixelFormat(PixelFormat::Rgb24);
        rgb = &converted;
    }
    Bitmap part;
    part.SetPixelFormat(PixelFormat::Rgb24);
    part.SetSize(region.width, region.height);
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(region.width);
    for (std::int32_t y = 0; y < region.height; ++y) {
        // Both sides are addressed by top-down row number, so their different heights don't
        // matter. With left 10 and width 4, each row copies 12 bytes starting at byte 30.
        std::memcpy(part.RowPointer(y), rgb->RowPointer(region.top + y) + 3 * region.left,
                    rowBytes);
    }
    return part;
}

}  // namespace brenvik
