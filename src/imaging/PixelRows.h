#pragma once

// Row conversions the picture readers share: decoded R, G, B (and alpha) samples of any depth
// to the 3-byte B, G, R rows of PictureReader::DecodeRows. Max is the largest sample value;
// as a template argument, every division below is by a constant.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace brenvik::pixels {

// round(numerator * 255 / max^2) for a composited numerator in 0..max^2 (clamped above: a
// premultiplied colour beyond its alpha is out of range).
template <std::uint32_t Max>
inline std::uint8_t RoundComposited(std::uint64_t numerator) {
    constexpr std::uint64_t kSquare = std::uint64_t{Max} * Max;
    numerator = std::min(numerator, kSquare);
    return static_cast<std::uint8_t>((numerator * 255 + kSquare / 2) / kSquare);
}

// (v * 255 + max / 2) / max: the 8-bit sample nearest to v of 0..max.
template <std::uint32_t Max>
inline std::uint8_t RoundSample(std::uint32_t v) {
    if constexpr (Max == 255) {
        return static_cast<std::uint8_t>(v);
    } else {
        return static_cast<std::uint8_t>((std::min(v, Max) * 255 + Max / 2) / Max);
    }
}

// Colour c and alpha a over white, rounded once: round((c * a + max * (max - a)) * 255 /
// max^2); for premultiplied colour, c * a / max is what is stored.
template <std::uint32_t Max>
inline std::uint8_t OverWhite(std::uint32_t c, std::uint32_t a, bool premultiplied) {
    a = std::min(a, Max);
    const std::uint64_t colour =
        premultiplied ? std::uint64_t{c} * Max : std::uint64_t{std::min(c, Max)} * a;
    return RoundComposited<Max>(colour + std::uint64_t{Max} * (Max - a));
}

// R, G, B samples (stride 3) to B, G, R bytes.
template <std::uint32_t Max, typename Sample>
void RgbRowToBgr(const Sample* rgb, std::uint8_t* bgr, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x, rgb += 3, bgr += 3) {
        bgr[0] = RoundSample<Max>(rgb[2]);
        bgr[1] = RoundSample<Max>(rgb[1]);
        bgr[2] = RoundSample<Max>(rgb[0]);
    }
}

// R, G, B, A samples (stride 4) over white to B, G, R bytes.
template <std::uint32_t Max, typename Sample>
void RgbaRowToBgr(const Sample* rgba, std::uint8_t* bgr, std::size_t width, bool premultiplied) {
    for (std::size_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        const std::uint32_t a = rgba[3];
        if (a >= Max) {
            bgr[0] = RoundSample<Max>(rgba[2]);
            bgr[1] = RoundSample<Max>(rgba[1]);
            bgr[2] = RoundSample<Max>(rgba[0]);
        } else {
            bgr[0] = OverWhite<Max>(rgba[2], a, premultiplied);
            bgr[1] = OverWhite<Max>(rgba[1], a, premultiplied);
            bgr[2] = OverWhite<Max>(rgba[0], a, premultiplied);
        }
    }
}

}  // namespace brenvik::pixels
