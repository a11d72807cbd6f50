#include "resample/support/ReferenceResampler.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace brenvik::reference {

namespace {

// The ties-to-even rule worked out by hand from the fraction.
long double RoundHalfToEven(long double v) {
    const long double below = std::floor(v);
    const long double fraction = v - below;  // exact for the magnitudes used here
    if (fraction < 0.5L) {
        return below;
    }
    if (fraction > 0.5L) {
        return below + 1;
    }
    return std::fmod(below, 2.0L) == 0 ? below : below + 1;
}

// The working format of the rules: a 64-bit significand, which long double is on x86. Where
// long double is wider (arm64's has 113 bits) each result is rounded to 64 bits by hand,
// which gives the 64-bit result of the operation: the products here are exact in 113 bits,
// and a quotient of the operands here (integers of at most 32 bits and singles) lies too far
// from any half-way point between 64-bit numbers for its 113-bit rounding to land on one.
long double Ext(long double v) {
    if constexpr (std::numeric_limits<long double>::digits == 64) {
        return v;
    }
    if (v == 0 || !std::isfinite(v)) {
        return v;
    }
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(v), &exponent);
    const long double rounded =
        std::ldexp(RoundHalfToEven(std::ldexp(fraction, 64)), exponent - 64);
    return v < 0 ? -rounded : rounded;
}

const long double kPi = Ext(std::acos(-1.0L));

float Sinc(float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    const float t = RoundToSingle(Ext(kPi * x));
    return RoundToSingle(Ext(Ext(std::sin(static_cast<long double>(t))) / t));
}

// The scale of an axis and the per-axis constants of its weights, worked out in a single
// form for reductions and enlargements: an enlargement is a reduction with a kernel factor
// of 1.
struct Axis {
    std::int32_t sourceLength = 0;
    float scale = 0.0f;         // target per source pixel
    float kernelFactor = 0.0f;  // min(scale, 1)
    float reach = 0.0f;         // half-width of the support, in source pixels
};

Axis MakeAxis(std::int32_t sourceLength, std::int32_t targetLength) {
    Axis axis;
    axis.sourceLength = sourceLength;
    const bool onePixel = sourceLength == 1 || targetLength == 1;
    const long double numerator = onePixel ? targetLength : targetLength - 1;
    const long double denominator = onePixel ? sourceLength : sourceLength - 1;
    axis.scale = RoundToSingle(Ext(numerator / denominator));
    axis.kernelFactor = axis.scale < 1.0f ? axis.scale : 1.0f;
    axis.reach = axis.scale < 1.0f ? RoundToSingle(Ext(3.0L / axis.scale)) : 3.0f;
    return axis;
}

// Reflects about pixel 0 and about the boundary after the last pixel, as often as needed.
std::int32_t Mirror(long long j, std::int32_t length) {
    if (length == 1) {
        return 0;
    }
    while (j < 0 || j >= length) {
        if (j < 0) {
            j = -j;
        } else {
            j = 2LL * length - 1 - j;
        }
    }
    return static_cast<std::int32_t>(j);
}

std::vector<Tap> Taps(const Axis& axis, std::int32_t i) {
    const float centre = RoundToSingle(Ext(static_cast<long double>(i) / axis.scale));
    const long long low =
        std::llround(std::floor(Ext(static_cast<long double>(centre) - axis.reach)));
    const long long high =
        std::llround(std::ceil(Ext(static_cast<long double>(centre) + axis.reach)));
    std::vector<Tap> taps;
    for (long long j = low; j <= high; ++j) {
        const float x =
            RoundToSingle(Ext(Ext(centre - static_cast<long double>(j)) * axis.kernelFactor));
        const long double weight = RoundHalfToEven(
            Ext(Ext(static_cast<long double>(Kernel(x)) * axis.kernelFactor) * 256.0L));
        if (weight != 0) {
            taps.push_back({static_cast<std::int32_t>(weight), Mirror(j, axis.sourceLength)});
        }
    }
    return taps;
}

// Weighted sum over taps divided by the weight sum, as a byte: truncating division, or,
// when the weights cancel out, the sum's low 32 bits shifted right by 8.
std::uint8_t Combine(long long sum, long long weightSum) {
    long long value = 0;
    if (weightSum == 0) {
        const auto bits = static_cast<unsigned long long>(sum) & 0xFFFFFFFFULL;
        value = static_cast<long long>(bits / 256);
    } else {
        const long long magnitude = std::llabs(sum) / std::llabs(weightSum);
        value = (sum < 0) != (weightSum < 0) ? -magnitude : magnitude;
    }
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

std::uint8_t SourceByte(const Bitmap& rgb, std::int32_t x, std::int32_t y, int channel) {
    const std::size_t rowFromBottom = static_cast<std::size_t>(rgb.Height() - 1 - y);
    return rgb.PixelBlock()[rowFromBottom * rgb.BytesPerRow() + 3 * static_cast<std::size_t>(x) +
                            channel];
}

// The intermediate picture's pixel (B, G, R) in source row y, at the column whose
// horizontal taps are given.
std::array<std::uint8_t, 3> Intermediate(const Bitmap& rgb, const std::vector<Tap>& columns,
                                         std::int32_t y) {
    std::array<long long, 3> sums{};
    long long weightSum = 0;
    for (const Tap& tap : columns) {
        for (int channel = 0; channel < 3; ++channel) {
            sums[channel] +=
                static_cast<long long>(tap.weight) * SourceByte(rgb, tap.pixel, y, channel);
        }
        weightSum += tap.weight;
    }
    return {Combine(sums[0], weightSum), Combine(sums[1], weightSum), Combine(sums[2], weightSum)};
}

}  // namespace

float RoundToSingle(long double value) {
    if (value == 0 || !std::isfinite(value)) {
        return static_cast<float>(value);
    }
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
    if (exponent < -125 || exponent > 128) {
        throw std::logic_error("RoundToSingle: value outside the normal single range");
    }
    // Keep 24 significant bits, rounding the rest away; 2^24 after rounding is still exact.
    const long double significand = RoundHalfToEven(std::ldexp(fraction, 24));
    const long double rounded = std::ldexp(significand, exponent - 24);
    return static_cast<float>(value < 0 ? -rounded : rounded);  // exact: already a single
}

float Kernel(float x) {
    const float a = x < 0 ? -x : x;
    if (a >= 3.0f) {
        return 0.0f;
    }
    return RoundToSingle(
        Ext(static_cast<long double>(Sinc(RoundToSingle(Ext(a / 3.0L)))) * Sinc(a)));
}

std::vector<Tap> TapsOf(std::int32_t i, std::int32_t sourceLength, std::int32_t targetLength) {
    return Taps(MakeAxis(sourceLength, targetLength), i);
}

Bitmap Resample(const Bitmap& source, std::int32_t width, std::int32_t height) {
    Bitmap result;
    result.SetPixelFormat(PixelFormat::Rgb24);
    result.SetSize(width, height);
    if (source.Empty() || result.Empty()) {
        return result;
    }
    Bitmap rgb;
    rgb.Assign(source);
    rgb.SetPixelFormat(PixelFormat::Rgb24);
    const Axis horizontal = MakeAxis(rgb.Width(), width);
    const Axis vertical = MakeAxis(rgb.Height(), height);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::vector<Tap> rows = Taps(vertical, y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::vector<Tap> columns = Taps(horizontal, x);
            std::array<long long, 3> sums{};
            long long weightSum = 0;
            for (const Tap& row : rows) {
                const std::array<std::uint8_t, 3> between = Intermediate(rgb, columns, row.pixel);
                for (int channel = 0; channel < 3; ++channel) {
                    sums[channel] += static_cast<long long>(row.weight) * between[channel];
                }
                weightSum += row.weight;
            }
            const std::size_t offset =
                static_cast<std::size_t>(height - 1 - y) * result.BytesPerRow() +
                3 * static_cast<std::size_t>(x);
            for (int channel = 0; channel < 3; ++channel) {
                result.PixelBlock()[offset + channel] = Combine(sums[channel], weightSum);
            }
        }
    }
    return result;
}

}  // namespace brenvik::reference
