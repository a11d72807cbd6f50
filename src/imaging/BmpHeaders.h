#pragma once

// The headers of Windows bitmap files, shared by the whole-file reader and writer
// (BmpFile.cpp) and the band reader (BmpRows.cpp).

#include <cstdint>
#include <cstring>
#include <string>

#include "base/ByteBuffer.h"
#include "imaging/Bitmap.h"

namespace brenvik::bmp {

constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;  // OS/2 1.x: 16-bit sizes, 3-byte colours
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kHeaderWithMasksBytes = 52;  // first form holding the masks inside
constexpr std::uint32_t kHeaderWithAlphaBytes = 56;  // adds the alpha mask

enum Compression : std::uint32_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

[[noreturn]] void ThrowReadError();
[[noreturn]] void ThrowNotValid();
// A pixel block the loader cannot have is reported like a refused system allocation.
[[noreturn]] void ThrowNoMemory();

inline std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void StoreU16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreU32(std::uint8_t* p, std::uint32_t value) {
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

// The pixel format of a depth; "Bitmap image is not valid" for depths no format holds.
PixelFormat FormatForDepth(int bitsPerPixel);

// "Stream read error" unless the file holds `end` bytes.
void RequireBytes(const ByteBuffer& file, std::uint64_t end);

// Reads and checks the file header, the info header and any masks after it.
BmpLayout ReadLayout(const ByteBuffer& file);

// The end of the colour table the header claims.
std::uint64_t ColorTableEnd(const BmpLayout& layout);

// The pixel data is found through the file header's offset when that points at or past the
// end of the headers (files may leave a gap, and an offset inside the colour table means the
// table is shorter than the header claims, colorCount being cut to what fits); an offset
// into the headers cannot be meant and is ignored in favour of the data right after the
// colour table.
std::uint64_t PixelDataStart(const BmpLayout& layout, std::uint64_t& colorCount);

}  // namespace brenvik::bmp
