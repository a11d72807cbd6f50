#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/FileIo.h"
#include "imaging/Bitmap.h"

namespace brenvik {

// The size a bitmap file's headers give, read without the pixels; nothing when the file
// cannot be opened or its headers not be read.
std::optional<PictureSize> ReadBmpPictureSize(const std::string& path);

// An uncompressed 24-bit bitmap file read a band of rows at a time instead of whole. Its
// rows hold exactly what Bitmap::LoadBmpFile makes of them.
class Bmp24Rows {
  public:
    // Nothing when the file cannot be opened or read, is not an uncompressed 24-bit bitmap,
    // or LoadBmpFile would refuse it: LoadBmpFile reads those, and reports what it meets.
    static std::unique_ptr<Bmp24Rows> Open(const std::string& path);

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // The memory a reader of this file holds while it reads: one band of rows.
    std::size_t BufferBytes() const { return kBandRows * rowBytes_ + kRowSlack; }

    // Hands rows [first, end) to row (3 bytes B, G, R per pixel, readable for kRowSlack
    // bytes more), top row first; what lies past the end of the file is 0. False, having
    // stopped, when the file cannot be read or a band not be held. Safe to call from
    // several threads at once.
    static constexpr std::size_t kRowSlack = 64;
    static constexpr std::int32_t kBandRows = 32;  // read from the file at once
    bool ReadRows(std::int32_t first, std::int32_t end,
                  const std::function<void(const std::uint8_t*)>& row) const;

  private:
    explicit Bmp24Rows(FileDescriptor file) : file_(std::move(file)) {}
    std::uint64_t FileRowOf(std::int32_t y) const;

    FileDescriptor file_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool topDown_ = false;
    std::size_t rowBytes_ = 0;  // a file row, padded to 4 bytes
    std::uint64_t dataStart_ = 0;
    std::uint64_t fileSize_ = 0;
};

}  // namespace brenvik
