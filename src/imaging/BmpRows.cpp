/*
 * Serves the rows of an uncompressed 24-bit bitmap from disk in bands, and answers size queries
 * from the headers alone. Open parses a prefix of the file and records the geometry, which is not
 * changed afterwards; ReadRows turns picture rows into file offsets and passes each row to the
 * callback. Calls share only that geometry and the descriptor, since each has its own band buffer
 * and passes its own offset to each read. Header errors become an empty result, so the caller can
 * turn to the whole-file loader.
 */
#include "imaging/BmpRows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "base/Error.h"
#include "imaging/BmpHeaders.h"

namespace brenvik {

using namespace bmp;

std::optional<PictureSize> ReadBmpPictureSize(const std::string& path) {
    try {
        const FileDescriptor file = OpenRegularFile(path);
        // The headers and masks of every form lie in the first few hundred bytes.
        ByteBuffer head(4096);
        const std::int64_t got = ReadAt(file.Get(), head.data(), head.size(), 0);
        if (got <= 0) {
            return std::nullopt;
        }
        // Cut to what was read, so that ReadLayout's length checks see the real end of a short
        // file and not uninitialised bytes.
        head.resize(static_cast<std::size_t>(got));
        const BmpLayout layout = ReadLayout(head);
        return PictureSize{layout.width, layout.rows};
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::unique_ptr<Bmp24Rows> Bmp24Rows::Open(const std::string& path) {
    FileDescriptor file;
    try {
        file = OpenRegularFile(path);
    } catch (const Error&) {
        return nullptr;
    }
    // Taken before the move, since rows owns the descriptor from the next line on.
    const int fd = file.Get();
    std::unique_ptr<Bmp24Rows> rows(new Bmp24Rows(std::move(file)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0 ||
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
    // A copy, because PixelDataStart may cut the count, while ColorTableEnd below must judge the
    // table size the header claims.
    std::uint64_t colorCount = layout.colorCount;
    const std::uint64_t dataStart = PixelDataStart(layout, colorCount);
    const std::int32_t rowBytes = Bitmap::RowBytesFor(layout.width, PixelFormat::Rgb24);
    // The block size is multiplied in 64 bits: 30000 rows of 90000 bytes make 2.7 billion, too
    // many for an int32.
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
    ByteBuffer band;
    for (std::int32_t top = first; top < end; top += kBandRows) {
        const std::int32_t bottom = std::min(top + kBandRows, end);
        // Bottom-up files store the band reversed: with height 100, rows 0 to 31 are file rows 99
        // down to 68, so reading starts at 68 and row 0 lies 31 rows into the band.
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
        // Clears both the part the file lacks and the slack; resize leaves new bytes
        // uninitialised, and a reused band still holds earlier rows.
        std::memset(band.data() + got, 0, band.size() - static_cast<std::size_t>(got));
        for (std::int32_t y = top; y < bottom; ++y) {
            row(band.data() + (FileRowOf(y) - lowestFileRow) * rowBytes_);
        }
    }
    return true;
}

}  // namespace brenvik
