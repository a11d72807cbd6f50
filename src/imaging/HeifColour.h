#pragma once

// The conversion of YCbCr samples to RGB as libheif 1.15 makes it on x86-64 (its
// Op_YCbCr_to_RGB, compiled there without fused multiply-add), computed the same on every
// machine: IEEE single precision in the order of its source, never contracted. libheif's
// arm64 build contracts the products into fused multiply-adds and so rounds some samples
// another way.

#include <cstdint>

namespace brenvik::heif {

// A picture's nclx colour description as libheif holds it (its defaults: unspecified).
struct Nclx {
    std::uint16_t primaries = 2;
    std::uint16_t transfer = 2;
    std::uint16_t matrix = 2;
    bool fullRange = true;

    bool operator==(const Nclx&) const = default;
};

// One picture's conversion, for samples of bits (8 to 16) bits.
class YcbcrToRgb {
  public:
    YcbcrToRgb(const Nclx& nclx, int bits);

    // R, G, B of a pixel's Y, Cb and Cr, each below 2^bits.
    void Convert(std::uint32_t y, std::uint32_t cb, std::uint32_t cr,
                 std::uint16_t (&rgb)[3]) const;

  private:
    Nclx nclx_;
    std::int32_t largest_;         // 2^bits - 1
    std::int32_t half_;            // 2^(bits - 1)
    std::int32_t limitedOffset_;   // 16 << (bits - 8)
    float rCr_, gCb_, gCr_, bCb_;  // libheif's coefficients, in single precision
};

}  // namespace brenvik::heif
