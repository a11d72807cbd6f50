#pragma once

// The file-size limit: its text, and the search for the highest quality whose encoding fits.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/ByteBuffer.h"

namespace brenvik {

// The program's lowest and highest quality, for every lossy format.
inline constexpr int kLowestQuality = 25;
inline constexpr int kHighestQuality = 100;

// The number of bytes a limit's text stands for: a whole number of bytes ("150000"), or a
// whole number followed by K (1,000 bytes: "200K") or M (1,000,000 bytes: "2M"), the units
// file managers show. The unit may be written in either case ("200k"); nothing else may stand
// in the text (no sign, space, fraction or other unit). Throws brenvik::Error for anything
// else, for a limit of 0 bytes and for one beyond 2^64 - 1 bytes; its text is the reason,
// worded to follow `bad value "TEXT" for --max-size: `.
std::uint64_t ParseFileSizeLimit(const std::string& text);

// An encoding that fits, and the quality it was made at.
struct FittingEncoding {
    int quality = 0;
    ByteBuffer bytes;
};

// Encodes the picture at a quality, kLowestQuality..kHighestQuality.
using EncodeAtQuality = std::function<ByteBuffer(int quality)>;

// The highest quality q from kLowestQuality to setQuality whose encoding has at most byteLimit
// bytes, with that encoding: q fits, and q + 1, when it is at most setQuality, does not. Found
// by bisection over the qualities, each encoded in memory: setQuality first, then at most
// ceil(log2(setQuality - kLowestQuality + 1)) more, 8 in all for setQuality 100. Encodings
// whose size does not grow with the quality still give such a q, though perhaps not the
// highest of several. Nothing when no quality the bisection tries fits (kLowestQuality among
// them, unless a higher one fits). The qualities tried depend only on the sizes the encodings
// have, so a deterministic encoder gives a deterministic result. setQuality out of
// kLowestQuality..kHighestQuality is a programming error (std::invalid_argument); an error of
// encode ends the search.
std::optional<FittingEncoding> HighestFittingQuality(const EncodeAtQuality& encode, int setQuality,
                                                     std::uint64_t byteLimit);

}  // namespace brenvik
