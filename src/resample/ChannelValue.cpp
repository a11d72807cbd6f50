#include "resample/ChannelValue.h"

#include <algorithm>

namespace brenvik {

std::uint8_t ChannelValue(std::uint32_t sum, std::int32_t weightSum) {
    if (weightSum == 0) {
        return ClampChannel(static_cast<std::int32_t>(sum >> 8));  // at most 2^24 - 1
    }
    // In 64 bits so that the one quotient that does not fit 32 bits (the most negative sum
    // divided by -1) is still defined; it clamps to 255 like every other large quotient.
    const std::int64_t quotient =
        static_cast<std::int64_t>(static_cast<std::int32_t>(sum)) / weightSum;
    return ClampChannel(static_cast<std::int32_t>(std::clamp<std::int64_t>(quotient, -1, 256)));
}

std::uint8_t ClampChannel(std::int32_t v) {
    if (v < 0) {
        return 0;
    }
    if (v > 255) {
        return 255;
    }
    return static_cast<std::uint8_t>(v);
}

}  // namespace brenvik
