#pragma once

#include <cstdint>

namespace brenvik {

// A channel sum divided by the weight sum W: a signed division truncated toward zero
// (not rounded), then ClampChannel. When W is 0 the sum is read as unsigned and shifted
// right by 8 bits instead, so an entry without contributors gives 0 and a negative sum
// gives 255.
std::uint8_t ChannelValue(std::uint32_t sum, std::int32_t weightSum);

// v limited to 0..255.
std::uint8_t ClampChannel(std::int32_t v);

}  // namespace brenvik
