#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace brenvik {

// The UTF-8 sequence at text[pos]: its code point, with pos moved past it; nothing (pos
// unchanged) when the bytes there are not valid UTF-8 - a stray continuation byte, an
// overlong form, a surrogate, a code beyond U+10FFFF, or a sequence cut short.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& pos);

}  // namespace brenvik
