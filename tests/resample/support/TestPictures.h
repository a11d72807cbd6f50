#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/Bitmap.h"

namespace brenvik::testing {

// A Rgb24 (or Rgb32) picture of random bytes, pad bytes 0.
Bitmap RandomPicture(std::int32_t width, std::int32_t height, std::mt19937& random,
                     PixelFormat format = PixelFormat::Rgb24);

// A Rgb24 picture whose rows are given as B, G, R triples, top row first.
Bitmap PictureFromRows(const std::vector<std::vector<std::uint8_t>>& rows);

// The B, G, R bytes of one row of a Rgb24 picture.
std::vector<std::uint8_t> RowBytes(const Bitmap& picture, std::int32_t row);

// The bytes of one channel (0 = B, 1 = G, 2 = R) along a row.
std::vector<int> ChannelOfRow(const Bitmap& picture, std::int32_t row, int channel);

}  // namespace brenvik::testing
