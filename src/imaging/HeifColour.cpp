/*
 * Turns single pixels from YCbCr to RGB in libheif's arithmetic. The constructor derives four
 * coefficients from the matrix code, and from the primaries where the matrix calls for them;
 * Convert applies them without changing any state. Matrix 0 only reorders or scales the samples,
 * matrix 8 works in integers, and the other codes use the coefficients. The order and the float
 * type of the operations decide the rounding, so rearranging a formula can change samples.
 */
#include "imaging/HeifColour.h"

namespace brenvik::heif {

namespace {

// libheif's Kr and Kb of a matrix (nclx.cc get_Kr_Kb): 0 and 0 where it knows none.
struct KrKb {
    // When both stay 0, the constructor keeps its default coefficients.
    float kr = 0;
    float kb = 0;
};

// The x and y of green, blue, red and white, in the order that the lists in PrimariesOf follow.
struct Primaries {
    float gx = 0, gy = 0, bx = 0, by = 0, rx = 0, ry = 0, wx = 0, wy = 0;
};

// nclx.cc get_colour_primaries; all zero for codes it does not list.
Primaries PrimariesOf(std::uint16_t code) {
    switch (code) {
        case 1:
            return {0.300F, 0.600F, 0.150F, 0.060F, 0.640F, 0.330F, 0.3127F, 0.3290F};
        case 4:
            return {0.21F, 0.71F, 0.14F, 0.08F, 0.67F, 0.33F, 0.310F, 0.316F};
        case 5:
            return {0.29F, 0.60F, 0.15F, 0.06F, 0.64F, 0.33F, 0.3127F, 0.3290F};
        case 6:
        case 7:
            return {0.310F, 0.595F, 0.155F, 0.070F, 0.630F, 0.340F, 0.3127F, 0.3290F};
        case 8:
            return {0.243F, 0.692F, 0.145F, 0.049F, 0.681F, 0.319F, 0.310F, 0.316F};
        case 9:
            return {0.170F, 0.797F, 0.131F, 0.046F, 0.708F, 0.292F, 0.3127F, 0.3290F};
        case 10:
            return {0.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.333333F, 0.33333F};
        case 11:
            return {0.265F, 0.690F, 0.150F, 0.060F, 0.680F, 0.320F, 0.314F, 0.351F};
        case 12:
            return {0.265F, 0.690F, 0.150F, 0.060F, 0.680F, 0.320F, 0.3127F, 0.3290F};
        case 22:
            return {0.295F, 0.605F, 0.155F, 0.077F, 0.630F, 0.340F, 0.3127F, 0.3290F};
        default:
            return {};
    }
}

// Kr and Kb from the primaries (matrices 12 and 13), each product and sum as written there.
KrKb FromPrimaries(const Primaries& p) {
    // z follows from x + y + z = 1: red of code 1 gives 1 - (0.64 + 0.33) = 0.03.
    const float zr = 1 - (p.rx + p.ry);
    const float zg = 1 - (p.gx + p.gy);
    const float zb = 1 - (p.bx + p.by);
    const float zw = 1 - (p.wx + p.wy);
    const float denominator =
        p.wy * (p.rx * (p.gy * zb - p.by * zg) + p.gx * (p.by * zr - p.ry * zb) +
                p.bx * (p.ry * zg - p.gy * zr));
    // The all-zero primaries of an unlisted code end here, as p.wy is 0; returning zeros avoids
    // the division and selects the default coefficients.
    if (denominator == 0.0F) {
        return {};
    }
    KrKb k;
    k.kr = (p.ry * (p.wx * (p.gy * zb - p.by * zg) + p.wy * (p.bx * zg - p.gx * zb) +
                    zw * (p.gx * p.by - p.bx * p.gy))) /
           denominator;
    k.kb = (p.by * (p.wx * (p.ry * zg - p.gy * zr) + p.wy * (p.gx * zr - p.rx * zg) +
                    zw * (p.rx * p.gy - p.gx * p.ry))) /
           denominator;
    return k;
}

// The primaries matter for matrices 12 and 13 only; the other listed codes have fixed values.
KrKb KrKbOf(std::uint16_t matrix, std::uint16_t primaries) {
    switch (matrix) {
        case 12:
        case 13:
            return FromPrimaries(PrimariesOf(primaries));
        case 1:
            return {0.2126F, 0.0722F};
        case 4:
            return {0.30F, 0.11F};
        case 5:
        case 6:
            return {0.299F, 0.114F};
        case 7:
            return {0.212F, 0.087F};
        case 9:
        case 10:
            return {0.2627F, 0.0593F};
        default:
            return {};
    }
}

// libheif's clip_f_u16: a half added, the sum cut toward zero, then clamped.
std::uint16_t Clipped(float value, std::int32_t largest) {
    // With 8 bits, 254.6 becomes 255, -0.7 becomes -0.2 and is cut to 0, and 255.7 becomes 256 and
    // is clamped to 255.
    const long cut = static_cast<long>(value + 0.5F);
    return static_cast<std::uint16_t>(cut < 0 ? 0 : cut > largest ? largest : cut);
}

// libheif's clip_int_u8, also for deeper samples.
std::uint16_t ClippedToByte(std::int32_t value) {
    return static_cast<std::uint16_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

// bits must be at least 8, or the shift for limitedOffset_ would be negative. Ten bits give 1023,
// 512 and 64 for the three integers.
YcbcrToRgb::YcbcrToRgb(const Nclx& nclx, int bits)
    : nclx_(nclx),
      largest_((std::int32_t{1} << bits) - 1),
      half_(std::int32_t{1} << (bits - 1)),
      limitedOffset_(16 << (bits - 8)),
      // YCbCr_to_RGB_coefficients::defaults(), for matrices without Kr and Kb
      rCr_(1.402F),
      gCb_(-0.344136F),
      gCr_(-0.714136F),
      bCb_(1.772F) {
    const KrKb k = KrKbOf(nclx.matrix, nclx.primaries);
    // Kr 0.299 and Kb 0.114 give about 1.402 for rCr_, 1.772 for bCb_ and 2 * 0.114 * 0.886 /
    // -0.587 = -0.344 for gCb_, close to the defaults.
    if (k.kb != 0 || k.kr != 0) {
        rCr_ = 2 * (-k.kr + 1);
        gCb_ = 2 * k.kb * (-k.kb + 1) / (k.kb + k.kr - 1);
        gCr_ = 2 * k.kr * (-k.kr + 1) / (k.kb + k.kr - 1);
        bCb_ = 2 * (-k.kb + 1);
    }
}

void YcbcrToRgb::Convert(std::uint32_t y, std::uint32_t cb, std::uint32_t cr,
                         std::uint16_t (&rgb)[3]) const {
    if (nclx_.matrix == 0) {
        // GBR: the planes are G, B and R themselves.
        if (nclx_.fullRange) {
            rgb[0] = static_cast<std::uint16_t>(cr);
            rgb[1] = static_cast<std::uint16_t>(y);
            rgb[2] = static_cast<std::uint16_t>(cb);
        } else {
            // Scales by 219/256 with rounding, then adds the offset. At 8 bits 0 gives 16, and 255
            // gives 55973 >> 8 = 218, plus 16 = 234.
            const auto limited = [&](std::uint32_t v) {
                return static_cast<std::uint16_t>(
                    ((static_cast<std::int32_t>(v) * 219 + 128) >> 8) + limitedOffset_);
            };
            rgb[0] = limited(cr);
            rgb[1] = limited(y);
            rgb[2] = limited(cb);
        }
        return;
    }
    if (nclx_.matrix == 8) {
        // YCgCo, clamped to 0..255 whatever the depth, as libheif does.
        const auto yv = static_cast<std::int32_t>(y);
        // Cg comes in the Cb plane and Co in the Cr plane, both stored around half_. At 8 bits, Y
        // 100, Cb 138 and Cr 128 give cg 10 and co 0, so R, G, B are 90, 110, 90.
        const std::int32_t cg = static_cast<std::int32_t>(cb) - half_;
        const std::int32_t co = static_cast<std::int32_t>(cr) - half_;
        rgb[0] = ClippedToByte(yv - cg + co);
        rgb[1] = ClippedToByte(yv + cg);
        rgb[2] = ClippedToByte(yv - cg - co);
        return;
    }
    auto yv = static_cast<float>(y);
    // Subtracted as signed integers, since samples below half_ give negative values. A grey pixel
    // has b and r of 0, so its three channels come out equal.
    auto b = static_cast<float>(static_cast<std::int32_t>(cb) - half_);
    auto r = static_cast<float>(static_cast<std::int32_t>(cr) - half_);
    if (!nclx_.fullRange) {
        // Stretches limited range to full range before the coefficients apply. At 8 bits Y 16
        // becomes 0, and Y 235 becomes 219 * 1.1689 = 255.99, which Clipped rounds to 256 and
        // clamps to 255.
        yv = (yv - static_cast<float>(limitedOffset_)) * 1.1689F;
        b = b * 1.1429F;
        r = r * 1.1429F;
    }
    rgb[0] = Clipped(yv + rCr_ * r, largest_);
    rgb[1] = Clipped(yv + gCb_ * b + gCr_ * r, largest_);
    rgb[2] = Clipped(yv + bCb_ * b, largest_);
}

}  // namespace brenvik::heif
