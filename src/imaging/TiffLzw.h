#pragma once

#include <cstddef>
#include <cstdint>

namespace brenvik {

// Bytes past outSize that DecodeTiffLzw may write.
inline constexpr std::size_t kLzwSlack = 8;

// Decodes a TIFF LZW strip (the current form: codes packed most significant bit first,
// starting with a Clear code, each wider code one entry early) into out until out is full,
// as libtiff does; out must be writable for kLzwSlack bytes more. Every table entry is a stretch of
// the output already written, so a code is copied from there instead of being walked back through
// the table.
//
// False for anything but a well-formed stream that fills out - an unknown code, a table
// grown past 4096 entries without a Clear, data or an End code before out is full - and
// then out holds no meaning: such strips are left to libtiff, which reports or mends them
// its own way.
bool DecodeTiffLzw(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                   std::size_t outSize);

// Undoes horizontal differencing (predictor 2) of 8-bit samples, `samples` to a pixel, in
// `rows` rows of `width` pixels laid one after another.
void UndoHorizontalDifferencing8(std::uint8_t* rows, std::size_t rowCount, std::size_t width,
                                 std::size_t samples);

}  // namespace brenvik
