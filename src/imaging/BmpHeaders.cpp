#include "imaging/BmpHeaders.h"

#include <cerrno>
#include <limits>

#include "base/Error.h"
#include "base/Translate.h"

namespace brenvik::bmp {

namespace {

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

}  // namespace

[[noreturn]] void ThrowReadError() {
    throw Error(Tr("Stream read error"));
}
[[noreturn]] void ThrowNotValid() {
    throw Error(Tr("Bitmap image is not valid"));
}

[[noreturn]] void ThrowNoMemory() {
    const std::string code = std::to_string(ENOMEM);
    // TRANSLATORS: %1 is the system's error number, %2 its text.
    throw Error(Fill(Tr("System Error.  Code: %1.\n%2"), {code, std::strerror(ENOMEM)}));
}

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

void RequireBytes(const ByteBuffer& file, std::uint64_t end) {
    if (end > file.size()) {
        ThrowReadError();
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

}  // namespace brenvik::bmp
