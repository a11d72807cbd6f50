#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "MemoryFile.h"

namespace brenvik::fuzz {

// Where the rows' bytes end up, so that reading them is not optimised away.
inline volatile std::uint8_t rowSink = 0;

// A row callback that reads every byte a reader promises readable in each row it hands
// over, so that AddressSanitizer reports a row pointer into too short a buffer.
inline std::function<void(const std::uint8_t*)> ReadEveryByte(std::size_t readableBytes) {
    return [readableBytes](const std::uint8_t* row) {
        std::uint8_t folded = 0;
        for (std::size_t i = 0; i < readableBytes; ++i) {
            folded ^= row[i];
        }
        rowSink = folded;
    };
}

// How a resize reads a band reader (Bmp24Rows, TiffRgbStrips): all rows, then the rows of two
// threads' shares, which overlap by the filter's reach and reach past the picture's edges
// for the reader to clamp; the first share is read through the reader already open, the
// second through one of its own. Pictures too large to read quickly are opened, not read.
template <typename Reader>
void ReadLikeAResize(const std::string& path) {
    const std::unique_ptr<Reader> first = Reader::Open(path);
    if (!first || !SmallEnoughToProcess(first->Width(), first->Height())) {
        return;
    }
    const std::int32_t height = first->Height();
    const auto read =
        ReadEveryByte(3 * static_cast<std::size_t>(first->Width()) + Reader::kRowSlack);
    if (!first->ReadRows(0, height, read)) {
        return;
    }
    constexpr std::int32_t kReach = 3;  // Lanczos3 at the source's own scale
    const std::int32_t middle = height / 2;
    first->ReadRows(0, middle + kReach, read);
    const std::unique_ptr<Reader> second = Reader::Open(path);
    if (second) {
        second->ReadRows(middle - kReach, height, read);
    }
}

}  // namespace brenvik::fuzz
