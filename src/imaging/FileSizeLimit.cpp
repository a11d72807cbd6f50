/*
 * Turns a typed size limit into bytes and finds the best encoding quality that stays within such a
 * limit. The search tries the requested quality first and bisects below it only when that result
 * is too large. It relies on size not shrinking as quality rises; otherwise the result still fits
 * but may not be the highest that does.
 */
#include "imaging/FileSizeLimit.h"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "base/Error.h"

namespace brenvik {

namespace {

const char* const kExpectedForm = TrLater(
    "a number of bytes, or a number followed by K (1,000 bytes) or M (1,000,000 bytes), such as "
    "200K, is needed");

// The bytes one unit letter stands for; 0 for a letter that is none.
std::uint64_t UnitBytes(char unit) {
    switch (unit) {
        case 'K':
        case 'k':
            return 1'000;
        case 'M':
        case 'm':
            return 1'000'000;
        default:
            return 0;
    }
}

}  // namespace

std::uint64_t ParseFileSizeLimit(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::uint64_t multiplier = 1;
    // For "200K" the letter is dropped from the range and 200 is multiplied by 1,000; a lone "K"
    // leaves no digits and is refused below.
    if (!text.empty() && UnitBytes(text.back()) != 0) {
        multiplier = UnitBytes(text.back());
        --end;
    }
    // from_chars takes no sign or space; a leading '-' would be taken, and is refused here.
    if (begin == end || *begin < '0' || *begin > '9') {
        throw Error(Tr(kExpectedForm));
    }
    std::uint64_t count = 0;
    const auto [stop, error] = std::from_chars(begin, end, count);
    if (error == std::errc::result_out_of_range) {
        throw Error(Tr("the limit is too large"));
    }
    // Parsing must use up the range: "1.5M" stops at the dot and is refused.
    if (error != std::errc() || stop != end) {
        throw Error(Tr(kExpectedForm));
    }
    if (count == 0) {
        throw Error(Tr("a limit of at least 1 byte is needed"));
    }
    // Dividing first avoids a wrapped product; with M the largest count accepted is
    // 18,446,744,073,709.
    if (count > UINT64_MAX / multiplier) {
        throw Error(Tr("the limit is too large"));
    }
    return count * multiplier;
}

std::optional<FittingEncoding> HighestFittingQuality(const EncodeAtQuality& encode, int setQuality,
                                                     std::uint64_t byteLimit) {
    if (setQuality < kLowestQuality || setQuality > kHighestQuality) {
        throw std::invalid_argument("quality out of range");
    }
    ByteBuffer bytes = encode(setQuality);
    if (bytes.size() <= byteLimit) {
        return FittingEncoding{setQuality, std::move(bytes)};
    }
    // Invariant: fits fits (kLowestQuality - 1 stands for "none yet"), tooLarge does not.
    std::optional<FittingEncoding> fitting;
    int fits = kLowestQuality - 1;
    int tooLarge = setQuality;
    while (tooLarge - fits > 1) {
        // Strictly between the bounds, so the "none yet" value is never encoded. With bounds 0 and
        // 80 it tries 40, then 60 if that fits or 20 if not.
        const int middle = fits + (tooLarge - fits) / 2;
        bytes = encode(middle);
        if (bytes.size() <= byteLimit) {
            fits = middle;
            fitting = FittingEncoding{middle, std::move(bytes)};
        } else {
            tooLarge = middle;
        }
    }
    // Empty only once kLowestQuality itself has proved too large.
    return fitting;
}

}  // namespace brenvik
