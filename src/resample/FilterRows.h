#pragma once

// One line of each pass, from packed weights, in versions with identical results: a
// portable one, one for x86-64 processors with AVX2 and one for arm64 (NEON, which every
// arm64 processor has). Each build holds the portable version and the one of its processor.

#include <cstddef>
#include <cstdint>

#include "resample/PackedWeights.h"

namespace brenvik {

enum class SimdPath { Portable, Avx2, Neon };

// Whether this processor can run the AVX2 versions (never on arm64).
bool Avx2Available();

// Whether this build and processor can run the versions of the path.
bool SimdPathAvailable(SimdPath path);

// The name of a path, for messages and test names: "Portable", "Avx2", "Neon".
const char* SimdPathName(SimdPath path);

// The fastest path this processor runs.
SimdPath BestSimdPath();

// Bytes the horizontal filter may read from the start of a source row: the pixels of the
// row and a few bytes after them (to be ignored by zero weights). The vector versions read
// them; the portable one reads the pixels only.
std::size_t HorizontalReadableBytes(const PackedAxis& axis);

// One row of 3-byte pixels filtered to axis.entries.size() pixels. source must be readable
// for HorizontalReadableBytes; exactly 3 bytes per target pixel are written.
void FilterRowHorizontally(const PackedAxis& axis, const std::uint8_t* source, std::uint8_t* target,
                           SimdPath path);

// Target row y of the vertical pass: rows[k] is row k of the intermediate picture, of which
// rowBytes bytes are filtered (every byte is a channel value of its own); rowBytes bytes
// are written to target.
void FilterRowVertically(const PackedAxis& axis, std::int32_t y, const std::uint8_t* const* rows,
                         std::size_t rowBytes, std::uint8_t* target, SimdPath path);

namespace detail {
void FilterRowHorizontallyAvx2(const PackedAxis& axis, const std::uint8_t* source,
                               std::uint8_t* target);
void FilterRowVerticallyAvx2(const PackedAxis& axis, std::int32_t y,
                             const std::uint8_t* const* rows, std::size_t rowBytes,
                             std::uint8_t* target);
void FilterRowHorizontallyNeon(const PackedAxis& axis, const std::uint8_t* source,
                               std::uint8_t* target);
void FilterRowVerticallyNeon(const PackedAxis& axis, std::int32_t y,
                             const std::uint8_t* const* rows, std::size_t rowBytes,
                             std::uint8_t* target);
// The portable pixel, for the entries the vector code leaves to it.
void FilterPixelHorizontally(const PackedAxis& axis, std::size_t i, const std::uint8_t* source,
                             std::uint8_t* target);
// The portable bytes first..rowBytes - 1 of a vertical row.
void FilterBytesVertically(const PackedAxis& axis, std::int32_t y, const std::uint8_t* const* rows,
                           std::size_t first, std::size_t rowBytes, std::uint8_t* target);
}  // namespace detail

}  // namespace brenvik
